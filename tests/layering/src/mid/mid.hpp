#pragma once
#include "base/base.hpp"
// Sideways, written with angle brackets and blanks.
  #  include <side/side.hpp>
