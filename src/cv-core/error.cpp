/*
 * Builds an error's text from its context lines, message and notes. Adding a line rebuilds the
 * stored full text, so what() can return a pointer without allocating; that pointer is good only
 * until the next line is added.
 */
#include "cv-core/error.hpp"

#include <system_error>

namespace cv_core {

Error::Error(std::string message) : message_(std::move(message)), what_(message_) {}

const char* Error::what() const noexcept { return what_.c_str(); }

void Error::add_context(std::string line) {
    context_.insert(context_.begin(), std::move(line));
    what_ = full_text();
}

Error& Error::add_note(std::string line) {
    notes_.push_back(std::move(line));
    what_ = full_text();
    return *this;
}

std::string Error::full_text() const {
    std::string out;
    // Message "m" with context "b", then "a", and note "n" gives "a: b: m", a line break and "n".
    for (const auto& line : context_) {
        out += line;
        out += ": ";
    }
    out += message_;
    for (const auto& note : notes_) {
        out += '\n';
        out += note;
    }
    return out;
}

Error os_error(int errno_value) { return Error(std::generic_category().message(errno_value)); }

Error os_error(const std::error_code& code) {
    if (code.category() == std::generic_category() || code.category() == std::system_category()) {
        return os_error(code.value());
    }
    return Error(code.message());
}

}  // namespace cv_core
