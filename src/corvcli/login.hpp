#pragma once

#include <string>
#include <string_view>

#include "corvcli/console.hpp"

// The token prompt of `corvcli login` (the command itself is a handler of
// the command layer, over the contexts store).
namespace corvcli {

// Asks for one line. On a terminal the prompt goes to standard error and the
// answer is read with echo off; otherwise standard input is read up to its
// first line break (a "\r" before it dropped) or its end. The answer comes
// back trimmed. Throws on a read or write failure and on text that is not UTF-8.
std::string prompt_line(Console& console, std::string_view prompt);

}  // namespace corvcli
