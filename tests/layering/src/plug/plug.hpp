#pragma once
#include "mid/abi.hpp"
