#pragma once
#include "../low/low.hpp"
// What high's sources may include, its headers may not.
#include "top/top.hpp"
