#include "va-deveziru/views/workcopy.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace va_deveziru::render {

using nlohmann::json;

namespace {

// Only a number that is a change set's shows as one; anything else is "-".
std::string change_set_cell(const json& revision) {
    const json& number = output::member(revision, "change_set");
    if (number.is_number_integer() && !(number.is_number_unsigned() && number.get<std::uint64_t>() > INT64_MAX)) {
        return "CS-" + std::to_string(number.get<std::int64_t>());
    }
    return "-";
}

}  // namespace

void revision_log_table(const output::Streams& s, const json& reply, std::optional<std::string_view> path) {
    if (s.json) {
        output::print_json(s, reply);
        return;
    }
    std::vector<std::string> headers{"REVISION", "CREATED", "AUTHOR", "CHANGE SET"};
    if (path) headers.emplace_back("CHANGE");
    headers.emplace_back("MESSAGE");
    std::vector<output::Row> rows;
    const json& items = output::member(reply, "items");
    if (items.is_array()) {
        for (const json& item : items) {
            output::Row row{"r" + output::sanitize(output::json_text(output::member(item, "revision"))),
                            output::time_cell(item, "created_at"), output::cell(item, "created_by"),
                            change_set_cell(item)};
            if (path) row.push_back(output::cell(item, "change"));
            row.push_back(output::cell(item, "message"));
            rows.push_back(std::move(row));
        }
    }
    output::write_out(s, output::table(headers, rows));
}

}  // namespace va_deveziru::render
