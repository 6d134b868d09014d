#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "va-deveziru/output/output.hpp"

namespace va_deveziru::render {

// A list printed page by page. Each page of the reply is turned into table
// rows, or into the indented JSON text of its items, as it arrives and is
// then dropped, so a list of 100,000 items is never one tree. What is
// printed is what the view of the combined reply (`api::get_all`) prints.
class PagedList {
public:
    // The cells of the table rows of one page's "items" (no rows when it is
    // no array), appended to `rows`.
    using RowsOf = void (*)(const nlohmann::json& items, std::vector<output::Row>& rows);

    PagedList(const output::Streams& s, std::vector<std::string> headers, RowsOf rows_of);

    // Takes one page; its items are moved out.
    void add(nlohmann::json& page);
    // Writes the table, or in JSON mode the last page with "items" holding
    // every item and "next_cursor" null. The only error is that of the write.
    void finish();

private:
    output::Streams streams_;
    std::vector<std::string> headers_;
    RowsOf rows_of_;
    std::vector<output::Row> rows_;
    // JSON mode: the items as they appear inside the combined object, and
    // the last page without them.
    std::string items_text_;
    std::size_t item_count_ = 0;
    nlohmann::json last_;
};

}  // namespace va_deveziru::render
