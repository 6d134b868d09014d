#include "va-deveziru/views/tools.hpp"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace va_deveziru::render {

namespace {

using nlohmann::json;

// The text before the first line end ("\n", or "\r\n"); all of it without one.
std::string_view first_line(std::string_view text) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return text;
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

// Writes the options table after what `out` holds, every line indented:
// a row per member of the object "properties" of the schema in key order,
// its cells added as each option is read (a cell is made safe as it is
// added), so no row is held but as the table codes it. Of an option no
// more is built than its row shows: its "type" as its cell, its
// "description" a text at most, its "default" a scalar, or else written
// as its JSON text from the reply's text; its other members are read
// through. REQUIRED is "yes" for the names that "required" lists as
// texts, read element by element.
void write_options(output::TextOut& out, const RecordLists& lists) {
    static constexpr std::array<std::string_view, 2> properties_at{"schema", "properties"};
    static constexpr std::array<std::string_view, 2> required_at{"schema", "required"};
    // Of an element of "required" a text at most: no list or object there is built.
    static constexpr std::array<std::string_view, 3> shown{"type", "default", "description"};
    static const RecordReads option_reads{shown, {.cells = 0b001, .parts = 0b110, .within = {}}};
    static constexpr std::array<std::string_view, 1> default_at{"default"};
    const std::unique_ptr<ObjectMembers> properties = lists.members(properties_at);
    std::vector<bool> required(properties->size());
    lists.each(required_at, no_members, [&](const json& name) {
        if (!name.is_string()) return;
        if (const std::size_t i = properties->find(name.get_ref<const std::string&>()); i != ObjectMembers::npos)
            required[i] = true;
    });
    output::TableBuilder table({"OPTION", "TYPE", "REQUIRED", "DEFAULT", "DESCRIPTION"});
    for (std::size_t i = 0; i < properties->size(); ++i) {
        table.add_cell(properties->key(i));
        properties->value_lists(i, [&](const RecordLists& option_lists) {
            // No object: null, as each of its members.
            const json option = option_lists.object({}, option_reads);
            const json& type = output::member(option, "type");
            table.add_cell(type.is_string() ? type.get_ref<const std::string&>() : output::value_text(type));
            table.add_plain_cell(required[i] ? "yes" : "-");
            // A list or object came empty: its text is the reply's.
            const json& fallback = output::member(option, "default");
            if (fallback.is_string())
                table.add_cell(fallback.get_ref<const std::string&>());
            else if (fallback.is_null())
                table.add_plain_cell("-");
            else if (fallback.is_structured())
                table.add_cell_with([&](std::string& cell) { append_compact(cell, option_lists, default_at); });
            else
                table.add_cell(output::json_text(fallback));
            const json& description = output::member(option, "description");
            table.add_cell(description.is_string() ? first_line(description.get_ref<const std::string&>()) : "");
        });
    }
    out.finish();
    table.write(out.streams(), "  ");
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
    out.add(output::kv_block({
        {"plugin", title},
        {"description", output::cell(reply, "description")},
        {"since", output::cell(reply, "since")},
        {"deprecated", output::cell(reply, "deprecated")},
    }));
    bool options_shown = false;
    lists.value_text(properties_at, [&options_shown](std::string_view text) { options_shown = text.starts_with('{'); });
    if (options_shown) {
        out.add("\noptions:\n");
        write_options(out, lists);
    }
    // Configuration meant to be copied: its lines as the server wrote them,
    // but no control that the terminal would obey (a "\r" before a line
    // feed ends the line with it), written a part at a time.
    if (const json& sample = output::member(reply, "sample"); sample.is_string()) {
        if (const std::string& body = sample.get_ref<const std::string&>(); !body.empty()) {
            out.add("\nsample:\n");
            std::string_view rest = body;
            for (std::size_t end = rest.find("\r\n"); end != std::string_view::npos; end = rest.find("\r\n")) {
                add_sanitized_parts(out, rest.substr(0, end));
                out.add("\n");
                rest.remove_prefix(end + 2);
            }
            add_sanitized_parts(out, rest);
            if (!body.ends_with('\n')) out.add("\n");
        }
    }
}

}  // namespace va_deveziru::render
