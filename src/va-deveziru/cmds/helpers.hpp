#pragma once

#include <string>

#include "cv-spec/diagnostic.hpp"

// Small operations that many command handlers and the program start share.
namespace va_deveziru::cmds {

// One line, without a line break, for a finding:
// "error [spec] layers/base.toml:3 metadata.name: invalid name (spec.invalid_name)".
// The location is the file (with ":" and the line when both are known), the
// key path, " [host]" and " [agent-kind version]", each when present; without
// any, the line is "severity [level] message (code)".
std::string diagnostic_line(const cv_spec::Diagnostic& diagnostic);

}  // namespace va_deveziru::cmds
