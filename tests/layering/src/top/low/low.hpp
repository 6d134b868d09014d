#pragma once
// Upwards inside top: low uses no other part.
#include "top/high/high.hpp"
