#include "va-deveziru/views/tools.hpp"

#include <algorithm>
#include <array>
#include <string>

#include <nlohmann/json.hpp>

namespace va_deveziru::render {

namespace {

using nlohmann::json;

// A text as it is (made terminal-safe, even when empty); anything else by `other`.
template <class Other>
std::string text_or(const json& value, Other other) {
    if (value.is_string()) return output::sanitize(value.get_ref<const std::string&>());
    return other(value);
}

// The text before the first line end ("\n", or "\r\n"); all of it without one.
std::string first_line(std::string_view text) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::string(text);
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return std::string(line);
}

// The options table's rows, one per member of the schema's "properties" in
// key order; none when "properties" is no object.
std::vector<output::Row> option_rows(const json& schema) {
    const json& properties = output::member(schema, "properties");
    std::vector<output::Row> rows;
    if (!properties.is_object()) return rows;
    std::vector<std::string> required;
    if (const json& names = output::member(schema, "required"); names.is_array())
        for (const json& name : names)
            if (name.is_string()) required.push_back(name.get<std::string>());
    for (const auto& [name, option] : properties.items()) {
        const json& description = output::member(option, "description");
        rows.push_back({
            output::sanitize(name),
            text_or(output::member(option, "type"), [](const json& v) { return output::value_text(v); }),
            std::find(required.begin(), required.end(), name) != required.end() ? "yes" : "-",
            text_or(output::member(option, "default"),
                    [](const json& v) { return v.is_null() ? std::string("-") : output::sanitize(output::json_text(v)); }),
            description.is_string() ? output::sanitize(first_line(description.get_ref<const std::string&>())) : "",
        });
    }
    return rows;
}

}  // namespace

PagedList plugins_list(const output::Streams& s) {
    static constexpr std::array<output::Column, 5> columns{{
        {"SECTION", "section"},
        {"PLUGIN", "plugin"},
        {"SINCE", "since"},
        {"DEPRECATED", "deprecated"},
        {"DESCRIPTION", "description"},
    }};
    return PagedList(s, columns);
}

namespace {

constexpr std::array<std::string_view, 7> plugin_members{
    "section", "plugin", "description", "since", "deprecated", "schema", "sample"};

}  // namespace

// The schema is read whole, of the sample no more than a text, the rest as
// cells.
const RecordReads plugin_reads{plugin_members, {.cells = 0b11111, .parts = 0b1000000, .within = {}}};

void plugin_detail(const output::Streams& s, const json& reply, AgentKind kind, std::string_view version) {
    if (s.json) {
        output::print_json(s, reply);
        return;
    }
    const std::string title = output::cell(reply, "section") + "." + output::cell(reply, "plugin") + " (" +
                              std::string(word(kind)) + " " + output::sanitize(version) + ")";
    std::string text = output::kv_block({
        {"plugin", title},
        {"description", output::cell(reply, "description")},
        {"since", output::cell(reply, "since")},
        {"deprecated", output::cell(reply, "deprecated")},
    });
    const json& schema = output::member(reply, "schema");
    if (output::member(schema, "properties").is_object()) {
        text += "\noptions:\n";
        const std::string options =
            output::table({"OPTION", "TYPE", "REQUIRED", "DEFAULT", "DESCRIPTION"}, option_rows(schema));
        std::size_t start = 0;
        while (start < options.size()) {
            const std::size_t end = options.find('\n', start);
            text += "  ";
            text.append(options, start, end - start + 1);
            start = end + 1;
        }
    }
    // Configuration meant to be copied: its lines as the server wrote them,
    // but no control that the terminal would obey (a "\r" before a line
    // feed ends the line with it).
    if (const json& sample = output::member(reply, "sample"); sample.is_string()) {
        if (const std::string& body = sample.get_ref<const std::string&>(); !body.empty()) {
            std::string lines;
            lines.reserve(body.size());
            for (std::size_t i = 0; i < body.size(); ++i)
                if (body[i] != '\r' || i + 1 == body.size() || body[i + 1] != '\n') lines += body[i];
            text += "\nsample:\n" + output::sanitize(lines);
            if (!body.ends_with('\n')) text += "\n";
        }
    }
    output::write_out(s, text);
}

}  // namespace va_deveziru::render
