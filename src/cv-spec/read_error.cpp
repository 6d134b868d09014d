/*
 * Builds the one-line text of a failed read from a message and the path to the failing value. Each
 * prepend adds a segment in front and rewrites the stored text, so what() can hand out a pointer
 * without building anything.
 */
#include "cv-spec/read_error.hpp"

#include <utility>

namespace cv_spec {

std::string write_path(const std::vector<PathSegment>& path) {
    if (path.empty()) return ".";
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const PathSegment& segment = path[i];
        if (const auto* key = std::get_if<std::string>(&segment)) {
            if (i > 0) out += '.';
            out += *key;
        } else {
            out += '[';
            out += std::to_string(std::get<std::size_t>(segment));
            out += ']';
        }
    }
    return out;
}

// text_ copies the member, as the parameter is already moved from; message_ must stay declared
// before text_.
ReadError::ReadError(std::string message) : message_(std::move(message)), text_(message_) {}

void ReadError::prepend_key(std::string key) {
    path_.insert(path_.begin(), PathSegment(std::move(key)));
    refresh();
}

void ReadError::prepend_index(std::size_t index) {
    path_.insert(path_.begin(), PathSegment(index));
    refresh();
}

void ReadError::refresh() {
    std::string written = write_path(path_);
    text_ = written == "." ? message_ : written + ": " + message_;
}

}  // namespace cv_spec
