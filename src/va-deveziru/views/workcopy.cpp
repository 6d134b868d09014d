/*
 * Builds the table of a revision log, with or without a CHANGE column. `revision_log_list` picks
 * the headers and the row function by the same flag, and both row functions share the code for the
 * first four cells. Header and cell counts must stay equal: five without the column, six with it.
 */
#include "va-deveziru/views/workcopy.hpp"

#include <array>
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
    // An unsigned value above INT64_MAX would not fit the signed type read below, so it shows as
    // "-", as a text or a fraction does; 12 shows as "CS-12".
    if (number.is_number_integer() && !(number.is_number_unsigned() && number.get<std::uint64_t>() > INT64_MAX)) {
        return "CS-" + std::to_string(number.get<std::int64_t>());
    }
    return "-";
}

}  // namespace

namespace {

// The order fixes the masks in `revision_log_list`: bit 0 is "created_at", and bit 2, the one set
// in `.parts`, is "change_set".
constexpr std::array<std::string_view, 5> revision_members{"created_at", "created_by", "change_set", "change",
                                                           "message"};
constexpr std::array<std::string_view, 1> revision_texts{"revision"};

void add_revision_cells(output::TableBuilder& table, const json& item, const PagedList::AppendText& text) {
    table.add_cell_with([&](std::string& cell) {
        // Index 0 picks "revision" from `revision_texts`; its JSON text is appended after the
        // letter, so 7 shows as "r7".
        cell += "r";
        text(0, cell);
    });
    table.add_cell(output::time_cell(item, "created_at"));
    output::add_found_cell(table, output::lookup(item, "created_by"));
    table.add_cell(change_set_cell(item));
}

void add_revision_row(output::TableBuilder& table, const json& item, const PagedList::AppendText& text) {
    add_revision_cells(table, item, text);
    output::add_found_cell(table, output::lookup(item, "message"));
}

void add_file_revision_row(output::TableBuilder& table, const json& item, const PagedList::AppendText& text) {
    add_revision_cells(table, item, text);
    output::add_found_cell(table, output::lookup(item, "change"));
    output::add_found_cell(table, output::lookup(item, "message"));
}

}  // namespace

PagedList revision_log_list(const output::Streams& s, bool change) {
    std::vector<std::string> headers{"REVISION", "CREATED", "AUTHOR", "CHANGE SET"};
    if (change) headers.emplace_back("CHANGE");
    headers.emplace_back("MESSAGE");
    // The revision is shown as its JSON text, of the change set no more
    // than a number is read, the others as their cells.
    return PagedList(s, std::move(headers), revision_members, {.cells = 0b11011, .parts = 0b100, .within = {}},
                     revision_texts, change ? add_file_revision_row : add_revision_row,
                     PagedList::ItemReads::members);
}

}  // namespace va_deveziru::render
