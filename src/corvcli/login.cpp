#include "corvcli/login.hpp"

#include <istream>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"

namespace corvcli {

using cv_core::Error;

namespace {

std::string read_line(std::istream& input) {
    std::string line;
    std::getline(input, line);
    if (input.bad()) throw Error("cannot read standard input");
    return line;
}

}  // namespace

std::string prompt_line(Console& console, std::string_view prompt) {
    std::string line;
    if (console.stdin_is_terminal) {
        {
            // Echo goes off before the prompt shows, so nothing typed early is echoed.
            va_deveziru::io::EchoOff quiet(console.terminal);
            console.err.write_all(prompt);
            line = read_line(console.input);
        }
        // The typed line break was not echoed.
        console.err.write_all("\n");
    } else {
        // Only the first line is read: a pipe that stays open must not hang the prompt.
        line = read_line(console.input);
        if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    if (!cv_core::text::is_valid_utf8(line)) throw Error("standard input is not valid UTF-8");
    return std::string(cv_core::text::trim(line));
}

}  // namespace corvcli
