/*
 * Turns parsed JSON and findings into the values and text lines that get printed. Input of the
 * wrong shape is passed over rather than reported: a value that is not the expected array or
 * object gives an empty result, and an element that does not parse is dropped. The functions share
 * no state and can be called in any order. Text from outside is cut or made safe as a line is put
 * together, except in `string_items`, which returns its strings as they are.
 */
#include "va-deveziru/output/pieces.hpp"

#include <nlohmann/json.hpp>

#include "cv-core/text.hpp"

namespace va_deveziru {

using nlohmann::json;

std::vector<cv_spec::Diagnostic> json_array_items(const json& value) {
    std::vector<cv_spec::Diagnostic> out;
    if (!value.is_array()) return out;
    for (const json& element : value) {
        try {
            out.push_back(cv_spec::Diagnostic::from_json(element));
        } catch (const std::exception&) {
            // Not a finding: the list shows the ones it can.
        }
    }
    return out;
}

std::optional<cv_spec::Diagnostic> diagnostic_of(const json& element) {
    // What cannot be a finding is told without an exception thrown: a list
    // of millions of them is gone through at once.
    if (element.is_object()) {
        // Only the presence of the four keys is tested here, not their types, so an object that
        // passes can still be refused by `from_json` below.
        for (const char* required : {"level", "severity", "code", "message"})
            if (!element.contains(required)) return std::nullopt;
    } else if (!element.is_array() || element.size() < 4) {
        return std::nullopt;
    }
    // Still needed after the checks above: an array of four elements, or an object with all four
    // keys, may hold values that do not parse.
    try {
        return cv_spec::Diagnostic::from_json(element);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string diagnostic_line(const cv_spec::Diagnostic& d) {
    using cv_core::text::excerpt;
    std::string location;
    if (d.file) {
        location += excerpt(*d.file);
        // A line number alone would not say where it belongs.
        if (d.line) location += ":" + std::to_string(*d.line);
    }
    // The space goes in only after a file, so a path alone starts the location.
    if (d.path) {
        if (!location.empty()) location += ' ';
        location += excerpt(*d.path);
    }
    if (d.host) location += " [" + excerpt(*d.host) + "]";
    if (d.agent_kind && d.agent_version) location += " [" + excerpt(*d.agent_kind) + " " + excerpt(*d.agent_version) + "]";

    std::string line = std::string(cv_spec::to_string(d.severity)) + " [";
    line += std::string(cv_spec::to_string(d.level)) + "] ";
    if (!location.empty()) line += location + ": ";
    line += excerpt(d.message, finding_message_bytes) + " (" + excerpt(d.code) + ")";
    // Any part may come from a reply or a file; the diagnostic is one line.
    return output::one_line(line);
}

std::vector<std::string> change_lines(const json& labels) {
    static constexpr std::string_view none = "\u2013";  // en dash
    std::vector<std::string> lines;
    if (!labels.is_object()) return lines;
    for (auto it = labels.begin(); it != labels.end(); ++it) {
        // Returns a view into `labels` or into the static `none`, so nothing is copied before
        // `line` takes it.
        auto side = [&](std::string_view name) -> std::string_view {
            const json& v = output::member(it.value(), name);
            return v.is_string() ? std::string_view(v.get_ref<const std::string&>()) : none;
        };
        std::string line = it.key();
        line += ": ";
        line += side("before");
        line += " \u2192 ";
        line += side("after");
        lines.push_back(output::sanitize(line));
    }
    return lines;
}

namespace render {

std::vector<std::string> string_items(const json& value) {
    std::vector<std::string> items;
    if (!value.is_array()) return items;
    for (const json& e : value)
        if (e.is_string()) items.push_back(e.get<std::string>());
    return items;
}

output::Row count_row(const json& group, const std::vector<std::string>& keys) {
    output::Row row;
    row.reserve(keys.size() + 1);
    const json& key = output::member(group, "key");
    for (const auto& name : keys) row.push_back(output::value_text(output::member(key, name)));
    // The pointer is tested, not the value: a `count` of 0 is shown as it is and does not fall
    // through to `agents`.
    const json* count = output::lookup(group, "count");
    if (!count) count = output::lookup(group, "agents");
    row.push_back(count ? output::value_text(*count) : std::string("-"));
    return row;
}

}  // namespace render

}  // namespace va_deveziru
