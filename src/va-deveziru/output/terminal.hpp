#pragma once

// The terminal behind standard input, for the prompts that read a secret
// (an API token, a secret's value) without showing it.
namespace va_deveziru::io {

// Switches echo off on the terminal behind standard input while a secret is
// typed. The program uses the real terminal; tests record the calls.
class Terminal {
public:
    virtual ~Terminal() = default;
    // Echo stays off until `restore`; an interrupt or termination signal
    // arriving meanwhile restores the terminal before the program ends.
    virtual void echo_off() = 0;
    virtual void restore() = 0;
};

// Keeps echo off for one read and puts it back however the read ends (a
// return, an exception). A null terminal does nothing.
class EchoOff {
public:
    explicit EchoOff(Terminal* terminal) : terminal_(terminal) {
        if (terminal_ != nullptr) terminal_->echo_off();
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    ~EchoOff() {
        if (terminal_ != nullptr) terminal_->restore();
    }

private:
    Terminal* terminal_;
};

}  // namespace va_deveziru::io
