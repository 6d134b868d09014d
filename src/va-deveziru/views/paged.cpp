#include "va-deveziru/views/paged.hpp"

#include "cv-core/json.hpp"

namespace va_deveziru::render {

using nlohmann::json;

PagedList::PagedList(const output::Streams& s, std::vector<std::string> headers, RowsOf rows_of)
    : streams_(s), headers_(std::move(headers)), rows_of_(rows_of) {}

void PagedList::add(json& page) {
    const json& items = output::member(page, "items");
    if (!streams_.json) {
        rows_of_(items, rows_);
        return;
    }
    if (items.is_array()) {
        // Each item sits two levels deep: in "items" of the top object.
        for (const json& item : items) {
            items_text_ += item_count_++ == 0 ? "\n    " : ",\n    ";
            output::append_pretty(items_text_, item, 2);
        }
    }
    last_ = std::move(page);
}

void PagedList::finish() {
    if (!streams_.json) {
        output::write_out(streams_, output::table(headers_, rows_));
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
    output::write_out(streams_, items_text_);
    output::write_out(streams_, tail);
}

}  // namespace va_deveziru::render
