/*
 * Builds an Error from strerror's text for an errno value, changing at most the first letter.
 */
#include "corvcli/os_error.hpp"

#include <cstring>
#include <string>

namespace corvcli {

cv_core::Error os_error(int errno_value) {
    std::string text = std::strerror(errno_value);
    // Two leading capitals mark an acronym, left alone: "No such file" becomes "no such file",
    // "RPC struct is bad" stays.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return cv_core::Error(std::move(text));
}

}  // namespace corvcli
