// A list page read event by event: only one item is ever a tree, so a page
// of a thousand items costs what one item costs, and an item member no view
// reads is never built at all.
#include <algorithm>
#include <map>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "va-deveziru/api.hpp"

namespace va_deveziru::api {

namespace {

using nlohmann::json;

// The parser's events, turned into the page without its "items" and, one
// at a time, each item. `depth_` counts the arrays and objects open in the
// text, so the page object is at depth 1 and an item at depth 2.
class PageReader {
public:
    PageReader(std::span<const std::string_view> members, ItemSink& sink) : members_(members), sink_(sink) {}

    json& page() { return page_; }

    bool null() { return scalar(nullptr); }
    bool boolean(bool value) { return scalar(value); }
    bool number_integer(json::number_integer_t value) { return scalar(value); }
    bool number_unsigned(json::number_unsigned_t value) { return scalar(value); }
    bool number_float(json::number_float_t value, const std::string&) { return scalar(value); }
    bool string(std::string& value) { return scalar(value); }
    bool binary(json::binary_t&) { return false; }  // JSON text has none

    bool start_object(std::size_t) { return open(json::value_t::object); }
    bool start_array(std::size_t) { return open(json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& name) {
        if (skip_at_ != 0) return true;
        if (depth_ == 1 && name == "items") {
            // Only the last "items" counts; what an earlier one gave is void.
            if (items_named_) sink_.drop_page_items();
            items_named_ = true;
        }
        if (in_items_ && depth_ == 3 && !members_.empty() &&
            std::find(members_.begin(), members_.end(), name) == members_.end()) {
            skip_at_ = depth_;
            return true;
        }
        key_ = name;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

private:
    // An array or object being filled.
    struct Open {
        json* node;
        // Array: the elements filled so far.
        std::size_t filled = 0;
        // Object: where its members filled so far start in `filled_`.
        std::size_t members = 0;
    };

    bool at_item() const { return in_items_ && depth_ == 2; }

    // The value that the next one read replaces: the item or the page
    // itself, else an element or member of the innermost open array or
    // object. The item before is refilled rather than built anew, so items
    // of one shape reuse its members, texts and lists.
    json& slot() {
        if (at_item()) return item_;
        if (open_.empty()) return page_;
        Open& parent = open_.back();
        if (parent.node->is_array()) {
            auto& elements = parent.node->get_ref<json::array_t&>();
            if (parent.filled == elements.size()) elements.emplace_back();
            return elements[parent.filled++];
        }
        auto& members = parent.node->get_ref<json::object_t&>();
        auto found = members.find(key_);
        if (found == members.end()) {
            found = members.emplace(key_, nullptr).first;
        } else if (std::find(filled_.begin() + static_cast<std::ptrdiff_t>(parent.members), filled_.end(),
                             &found->second) != filled_.end()) {
            return found->second;  // a member named twice: the last counts
        }
        filled_.push_back(&found->second);
        return found->second;
    }

    template <class Value>
    bool scalar(Value&& value) {
        if (skip_at_ != 0) {
            if (depth_ == skip_at_) skip_at_ = 0;
            return true;
        }
        json& target = slot();
        // A text over a text keeps its room.
        if constexpr (std::is_same_v<std::remove_cvref_t<Value>, std::string>) {
            if (target.is_string()) target.get_ref<std::string&>() = value;
            else target = std::forward<Value>(value);
        } else {
            target = std::forward<Value>(value);
        }
        if (at_item()) sink_.item(item_);
        return true;
    }

    bool open(json::value_t kind) {
        // Deeper than a printer may safely walk: the page is not read.
        if (depth_ == static_cast<std::size_t>(max_body_depth)) return false;
        if (skip_at_ == 0) {
            if (depth_ == 1 && page_.is_object() && kind == json::value_t::array && key_ == "items") {
                in_items_ = true;
            } else {
                json& target = slot();
                if (target.type() != kind) target = kind;
                open_.push_back({&target, 0, filled_.size()});
            }
        }
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        if (skip_at_ != 0) {
            if (depth_ == skip_at_) skip_at_ = 0;
            return true;
        }
        if (in_items_ && depth_ == 1) {
            in_items_ = false;
            return true;
        }
        drop_unfilled(open_.back());
        open_.pop_back();
        if (at_item()) sink_.item(item_);
        return true;
    }

    // What a refilled array or object held before and did not get again.
    void drop_unfilled(const Open& done) {
        if (done.node->is_array()) {
            auto& elements = done.node->get_ref<json::array_t&>();
            elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(done.filled), elements.end());
            return;
        }
        const auto filled = std::span<json* const>(filled_).subspan(done.members);
        auto& members = done.node->get_ref<json::object_t&>();
        if (filled.size() < members.size()) {
            std::erase_if(members, [&](auto& member) {
                return std::find(filled.begin(), filled.end(), &member.second) == filled.end();
            });
        }
        filled_.resize(done.members);
    }

    std::span<const std::string_view> members_;
    ItemSink& sink_;
    json page_;
    json item_;
    // The arrays and objects being filled, outermost first, and the members
    // filled so far in the open objects.
    std::vector<Open> open_;
    std::vector<json*> filled_;
    std::string key_;
    std::size_t depth_ = 0;
    // The depth of a member value being skipped; 0 when none is.
    std::size_t skip_at_ = 0;
    bool in_items_ = false;
    bool items_named_ = false;
};

}  // namespace

json read_list_page(std::string_view body, std::span<const std::string_view> members, ItemSink& sink) {
    PageReader reader(members, sink);
    if (!json::sax_parse(body.begin(), body.end(), &reader) || !reader.page().is_object()) {
        sink.drop_page_items();
        return nullptr;
    }
    // An "items" that is no array was kept as a member like any other.
    reader.page().erase("items");
    return std::move(reader.page());
}

}  // namespace va_deveziru::api
