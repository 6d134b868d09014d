#pragma once

#include <string>
#include <string_view>

// The byte streams a command prints to. Commands never touch std::cout or file
// descriptors themselves: they get writers, so tests can hand them buffers.
namespace va_deveziru::io {

// A byte stream that takes a whole text at once.
class Writer {
public:
    virtual ~Writer() = default;
    // Writes every byte of `text`, or throws cv_core::Error worded as the
    // operating system reports the failure (a closed pipe is an error like any
    // other, never a silent loss). A partial write may have happened before.
    virtual void write_all(std::string_view text) = 0;
};

// A writer on an open file descriptor (standard output is 1, standard error 2).
// The process must ignore SIGPIPE for a closed pipe to show up as an error
// here instead of ending the program.
class FdWriter final : public Writer {
public:
    explicit FdWriter(int fd) : fd_(fd) {}
    void write_all(std::string_view text) override;

private:
    int fd_;
};

// A writer into memory; what tests and text-building callers read back.
class StringWriter final : public Writer {
public:
    void write_all(std::string_view text) override { data_.append(text); }
    const std::string& str() const noexcept { return data_; }
    void clear() noexcept { data_.clear(); }

private:
    std::string data_;
};

}  // namespace va_deveziru::io
