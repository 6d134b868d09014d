#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "va-deveziru/api.hpp"
#include "va-deveziru/output/held_items.hpp"
#include "va-deveziru/output/output.hpp"

namespace va_deveziru::render {

// A list printed page by page. Each page's reply body is read item by item,
// each item turned into a table row, or into its indented JSON text, and
// then dropped, so a list of 100,000 items is never one tree, nor is a page.
// What is printed is what the view of the combined reply (`api::get_all`)
// prints.
class PagedList : private api::ItemSink {
public:
    // Adds the row of one item to the table, `found[i]` being the item's
    // member named `members[i]` (nullptr when it has none).
    using AddRow = void (*)(output::TableBuilder& table, std::span<const nlohmann::json* const> found);

    // Adds the row of one item whose cells each show one of `members`,
    // `cells[i]` being what `output::append_found_cell` writes for the
    // member named `members[i]`, printable ASCII where bit i of `plain` is
    // set.
    using AddCells = void (*)(output::TableBuilder& table, std::span<const std::string_view> cells, std::uint64_t plain);

    // How much of the members `add_row` reads: bit i of `cells` set when
    // it shows `members[i]` as its cell alone (see
    // `api::ItemSink::cell_members`), of `parts` when it reads of it no more
    // than a scalar, or of an object the members named in `within`, each a
    // scalar (see `api::ItemSink::part_members`).
    struct Reads {
        std::uint64_t cells = 0;
        std::uint64_t parts = 0;
        std::span<const std::string_view> within;
    };

    // `members` names every item member that `add_row` reads; the others
    // are never built, nor what `reads` says it does not read of them.
    // With `add_cells`, which adds the same rows as `add_row`, most items
    // are never built at all.
    PagedList(const output::Streams& s, std::vector<std::string> headers, std::span<const std::string_view> members,
              AddRow add_row, AddCells add_cells, Reads reads);

    // Takes the reply body of one page; gives the page's "next_cursor" when
    // that is a text.
    std::optional<std::string> add(std::string_view body);
    // Writes the table, or in JSON mode the last page with "items" holding
    // every item and "next_cursor" null. The only error is that of the write.
    void finish();

private:
    void item(nlohmann::json& item) override;
    void item_found(nlohmann::json& item, std::span<const nlohmann::json* const> found) override;
    output::HeldItems* held_items() override { return streams_.json ? &items_ : nullptr; }
    bool takes_cells() const override { return add_cells_ != nullptr; }
    std::uint64_t cell_members() const override { return reads_.cells; }
    std::uint64_t part_members() const override { return reads_.parts; }
    std::span<const std::string_view> member_parts() const override { return reads_.within; }
    void item_cells(std::span<const std::string_view> cells, std::uint64_t plain) override;
    void drop_page_items() override;

    output::Streams streams_;
    // Reads the pages, keeping its room for them from one to the next.
    api::ListPageReader reader_;
    std::span<const std::string_view> members_;
    AddRow add_row_;
    AddCells add_cells_;
    Reads reads_;
    output::TableBuilder table_;
    // Where the current page began, to drop what it gave.
    std::size_t page_rows_ = 0;
    output::HeldItems::Mark page_items_;
    // JSON mode: the items as they appear inside the combined object, and
    // the last page without them.
    output::HeldItems items_;
    nlohmann::json last_;
};

}  // namespace va_deveziru::render
