#include "mid/mid.hpp"
#include "local.hpp"
// base comes only through mid: top does not list it.
#include "base/base.hpp"
// Found beside this file, in side's folder.
#include "../side/side.hpp"
// A module is no library.
#include "plug/plug.hpp"
#include "mid/mid.hpp"
