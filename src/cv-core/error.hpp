#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

namespace cv_core {

// The program's one error type, thrown and caught once at the top.
//
// An error is a message plus the context lines added while it rises
// ("reading layers/base.toml"), outermost first. Its full text joins them
// with ": ", outermost first and the message last. Subclasses mark the only
// kinds the top level tells apart: UsageError here and api::ApiError.
// Add context with `e.add_context(...)` followed by a bare `throw;` so the
// dynamic type survives, or with `with_context` below.
class Error : public std::exception {
public:
    explicit Error(std::string message);

    const char* what() const noexcept override;
    // The innermost message, without context lines.
    const std::string& message() const noexcept { return message_; }
    // Context lines, outermost first.
    const std::vector<std::string>& context() const noexcept { return context_; }
    // Puts `line` above every line already there.
    void add_context(std::string line);
    // Adds a line of the error's own below the message: a remedy or hint.
    // Outside text inside the message is shown on one line, so these are
    // the only line breaks a printed error keeps.
    Error& add_note(std::string line);
    // Notes, in the order added.
    const std::vector<std::string>& notes() const noexcept { return notes_; }
    // Context lines and the message joined by ": ", then each note after a
    // line break.
    std::string full_text() const;

private:
    std::string message_;
    std::vector<std::string> context_;
    std::vector<std::string> notes_;
    std::string what_;
};

// Wrong use that the command-line parser cannot catch; exit status 2.
class UsageError : public Error {
public:
    using Error::Error;
};

// The system's message for `errno_value` as an Error, worded as strerror
// words it ("No such file or directory"): the one wording of system errors.
Error os_error(int errno_value);
// The same for an error code of the standard library (std::filesystem's),
// whose generic and system categories hold errno values.
Error os_error(const std::error_code& code);

// Runs `fn`; an error escaping it gets `line` as its outermost context line.
// Other standard exceptions (file system, allocation) become an Error first.
template <class F>
decltype(auto) with_context(std::string_view line, F&& fn) {
    try {
        return std::forward<F>(fn)();
    } catch (Error& e) {
        e.add_context(std::string(line));
        throw;
    } catch (const std::exception& e) {
        Error wrapped(e.what());
        wrapped.add_context(std::string(line));
        throw wrapped;
    }
}

}  // namespace cv_core
