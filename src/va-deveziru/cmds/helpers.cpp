#include "va-deveziru/cmds/helpers.hpp"

namespace va_deveziru::cmds {

std::string diagnostic_line(const cv_spec::Diagnostic& d) {
    std::string location;
    if (d.file) {
        location += *d.file;
        // A line number alone would not say where it belongs.
        if (d.line) location += ":" + std::to_string(*d.line);
    }
    if (d.path) {
        if (!location.empty()) location += ' ';
        location += *d.path;
    }
    if (d.host) location += " [" + *d.host + "]";
    if (d.agent_kind && d.agent_version) location += " [" + *d.agent_kind + " " + *d.agent_version + "]";

    std::string line = std::string(cv_spec::to_string(d.severity)) + " [" + std::string(cv_spec::to_string(d.level)) + "] ";
    if (!location.empty()) line += location + ": ";
    line += d.message + " (" + d.code + ")";
    return line;
}

}  // namespace va_deveziru::cmds
