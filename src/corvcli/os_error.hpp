#pragma once

#include "cv-core/error.hpp"

namespace corvcli {

// The operating system's message for `errno_value` as an Error, first letter
// lower-cased to read like the program's own messages ("permission denied").
cv_core::Error os_error(int errno_value);

}  // namespace corvcli
