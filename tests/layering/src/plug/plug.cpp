#include "plug/plug.hpp"
#include "mid/mid.hpp"
