#pragma once
// Upwards: base may use nothing of ours.
#include <vector>

#include <nlohmann/json.hpp>

#include "base/util.hpp"
#include "mid/mid.hpp"
