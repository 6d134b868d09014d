#include "va-deveziru/views/tools.hpp"

#include <algorithm>
#include <array>
#include <memory>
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

// The options table's rows, one per member of the object "properties" of the
// schema in key order, each value built alone: REQUIRED "yes" for the names
// that "required" lists as texts, read element by element.
std::vector<output::Row> option_rows(const RecordLists& lists) {
    static constexpr std::array<std::string_view, 2> properties_at{"schema", "properties"};
    static constexpr std::array<std::string_view, 2> required_at{"schema", "required"};
    // Of an element of "required" a text at most: no object there is built.
    static constexpr std::array<std::string_view, 1> no_member{""};
    static const RecordReads name_reads{no_member, {.cells = 0, .parts = 1, .within = {}}};
    const std::unique_ptr<ObjectMembers> properties = lists.members(properties_at);
    // The names are in key order: a required one is found among them.
    std::vector<bool> required(properties->size());
    lists.each(required_at, name_reads, [&](const json& name) {
        if (!name.is_string()) return;
        const std::string& wanted = name.get_ref<const std::string&>();
        std::size_t low = 0, high = properties->size();
        while (low < high) {
            const std::size_t mid = low + (high - low) / 2;
            if (properties->key(mid) < wanted) low = mid + 1;
            else high = mid;
        }
        if (low < properties->size() && properties->key(low) == wanted) required[low] = true;
    });
    std::vector<output::Row> rows;
    rows.reserve(properties->size());
    for (std::size_t i = 0; i < properties->size(); ++i) {
        const json option = properties->value(i);
        const json& description = output::member(option, "description");
        rows.push_back({
            output::sanitize(properties->key(i)),
            text_or(output::member(option, "type"), [](const json& v) { return output::value_text(v); }),
            required[i] ? "yes" : "-",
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

constexpr std::array<std::string_view, 6> plugin_members{
    "section", "plugin", "description", "since", "deprecated", "sample"};

}  // namespace

// Of the sample no more than a text, the rest as cells; the schema is read
// through `RecordLists`.
const RecordReads plugin_reads{plugin_members, {.cells = 0b11111, .parts = 0b100000, .within = {}}};

void plugin_detail(output::TextOut& out, const json& reply, const RecordLists& lists, AgentKind kind,
                   std::string_view version) {
    static constexpr std::array<std::string_view, 2> properties_at{"schema", "properties"};
    const std::string title = output::cell(reply, "section") + "." + output::cell(reply, "plugin") + " (" +
                              std::string(word(kind)) + " " + output::sanitize(version) + ")";
    std::string text = output::kv_block({
        {"plugin", title},
        {"description", output::cell(reply, "description")},
        {"since", output::cell(reply, "since")},
        {"deprecated", output::cell(reply, "deprecated")},
    });
    bool options_shown = false;
    lists.value_text(properties_at, [&options_shown](std::string_view text) { options_shown = text.starts_with('{'); });
    if (options_shown) {
        text += "\noptions:\n";
        const std::string options =
            output::table({"OPTION", "TYPE", "REQUIRED", "DEFAULT", "DESCRIPTION"}, option_rows(lists));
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
    out.add(text);
}

}  // namespace va_deveziru::render
