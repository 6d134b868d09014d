#include "top/high/high.hpp"
#include "top/top.hpp"
// Sideways: high does not use local.
#include "top/local.hpp"
