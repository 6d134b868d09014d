#pragma once
// Allowed to mid, but a module's header must bring in nothing of ours.
#include <cstdint>
#include "base/util.hpp"
