#include "va-deveziru/views/paged.hpp"

#include <algorithm>

#include "cv-core/json.hpp"

namespace va_deveziru::render {

using nlohmann::json;

PagedList::PagedList(const output::Streams& s, std::vector<std::string> headers,
                     std::span<const std::string_view> members, AddRow add_row)
    : streams_(s), members_(members), add_row_(add_row), table_(std::move(headers)) {}

std::optional<std::string> PagedList::add(std::string_view body) {
    page_rows_ = table_.row_count();
    page_parts_ = items_parts_.size();
    page_text_ = items_parts_.empty() ? 0 : items_parts_.back().size();
    page_items_ = item_count_;
    // JSON mode prints the items whole.
    json rest = api::read_list_page(body, streams_.json ? std::span<const std::string_view>() : members_, *this);
    std::optional<std::string> next;
    if (const json& cursor = output::member(rest, "next_cursor"); cursor.is_string())
        next = cursor.get_ref<const std::string&>();
    last_ = std::move(rest);
    return next;
}

void PagedList::item(json& item) {
    if (!streams_.json) {
        add_row_(table_, item);
        return;
    }
    // Each item sits two levels deep: in "items" of the top object.
    item_text_.assign(item_count_++ == 0 ? "\n    " : ",\n    ");
    output::append_pretty(item_text_, item, 2);
    // Parts made room for once: a single growing text would be copied as
    // it doubles, and held twice meanwhile.
    constexpr std::size_t part_size = std::size_t{1} << 20;
    if (items_parts_.empty() || items_parts_.back().size() + item_text_.size() > items_parts_.back().capacity()) {
        items_parts_.emplace_back().reserve(std::max(part_size, item_text_.size()));
    }
    items_parts_.back() += item_text_;
}

void PagedList::drop_page_items() {
    table_.keep_rows(page_rows_);
    items_parts_.resize(page_parts_);
    if (!items_parts_.empty()) items_parts_.back().resize(page_text_);
    item_count_ = page_items_;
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
            if (item_count_ == 0) {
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
    for (const std::string& part : items_parts_) output::write_out(streams_, part);
    output::write_out(streams_, tail);
}

}  // namespace va_deveziru::render
