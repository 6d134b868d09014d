#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <variant>
#include <vector>

namespace cv_spec {

// One step of the way into a JSON value: an object key or an array index.
using PathSegment = std::variant<std::string, std::size_t>;

// Where a read failed, outermost segment first. Written "." when empty,
// else keys joined by "." with each index in brackets after its list:
// stages[0].windows[1].from, uses.cpu.template, [2].
// Keys are written as they are, without quotes, so a key holding "."
// reads like two segments.
std::string write_path(const std::vector<PathSegment>& path);

// A failed read of a spec object: a message and the path where it arose.
//
// Readers throw it at the innermost point that fails, with an empty path;
// every reader it passes on the way out puts its own segment in front
// (`prepend_key`, `prepend_index`) and rethrows with a bare `throw;`.
// The error text is "{path}: {message}", or the message alone when the
// path is ".".
class ReadError : public std::exception {
public:
    explicit ReadError(std::string message);

    const std::string& message() const noexcept { return message_; }
    const std::vector<PathSegment>& path() const noexcept { return path_; }
    std::string written_path() const { return write_path(path_); }
    // The error text handed to callers.
    const std::string& text() const noexcept { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

    void prepend_key(std::string key);
    void prepend_index(std::size_t index);

private:
    void refresh();

    std::string message_;
    std::vector<PathSegment> path_;
    std::string text_;
};

}  // namespace cv_spec
