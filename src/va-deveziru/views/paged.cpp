#include "va-deveziru/views/paged.hpp"

#include "cv-core/json.hpp"

namespace va_deveziru::render {

using nlohmann::json;

PagedList::PagedList(const output::Streams& s, std::vector<std::string> headers,
                     std::span<const std::string_view> members, AddRow add_row, AddCells add_cells, Reads reads)
    : streams_(s), members_(members), add_row_(add_row), add_cells_(add_cells), reads_(reads),
      table_(std::move(headers)) {}

std::optional<std::string> PagedList::add(std::string_view body) {
    page_rows_ = table_.row_count();
    if (streams_.json) items_.mark(page_items_);
    // JSON mode prints the items whole.
    json rest = reader_.read(body, streams_.json ? std::span<const std::string_view>() : members_, *this);
    std::optional<std::string> next;
    if (const json& cursor = output::member(rest, "next_cursor"); cursor.is_string())
        next = cursor.get_ref<const std::string&>();
    last_ = std::move(rest);
    return next;
}

void PagedList::item(json& item) {
    if (!streams_.json) {
        // Found by name: the reader calls `item_found` where it knows them.
        std::vector<const json*> found;
        output::lookup_each(item, members_, found);
        add_row_(table_, found);
        return;
    }
    items_.append_value(item);
}

void PagedList::item_found(json& item, std::span<const json* const> found) {
    if (!streams_.json) {
        add_row_(table_, found);
        return;
    }
    items_.append_value(item);
}

void PagedList::item_cells(std::span<const std::string_view> cells, std::uint64_t plain) {
    add_cells_(table_, cells, plain);
}

void PagedList::drop_page_items() {
    table_.keep_rows(page_rows_);
    if (streams_.json) items_.truncate(page_items_);
}

void PagedList::finish() {
    if (!streams_.json) {
        table_.write(streams_);
        return;
    }
    if (!last_.is_object()) last_ = json::object();
    last_["items"] = json::array();
    last_["next_cursor"] = nullptr;
    // The members in key order, as `print_json` writes them, with the items
    // written in place from their text.
    std::string head = "{";
    std::string tail;
    std::string* text = &head;
    bool first = true;
    for (auto it = last_.cbegin(); it != last_.cend(); ++it) {
        *text += first ? "\n  " : ",\n  ";
        first = false;
        cv_core::json::append_quoted(*text, it.key());
        *text += ": ";
        if (it.key() == "items") {
            if (items_.count() == 0) {
                *text += "[]";
                continue;
            }
            *text += '[';
            text = &tail;
            *text += "\n  ]";
            continue;
        }
        output::append_pretty(*text, *it, 1);
    }
    tail += "\n}\n";
    output::write_out(streams_, head);
    // A line break in the printed JSON is always one between members or
    // elements: texts have theirs escaped.
    items_.write("\n    ", [this](std::string_view part) { output::write_out(streams_, part); });
    output::write_out(streams_, tail);
}

}  // namespace va_deveziru::render
