// A list page read event by event: only one item is ever a tree, so a page
// of a thousand items costs what one item costs, and an item member no view
// reads is never built at all.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <map>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>
#include <simdjson.h>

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

// The same page read with simdjson, several times faster than the event
// parser above, for pages both read alike. simdjson checks the whole text
// first (syntax, UTF-8, escapes, numbers, nesting), then the items are
// copied into nlohmann values. Where simdjson refuses a text (a lone
// surrogate, an integer past 64 bits, a float past double's range), or where
// the two could read one apart, the caller reads the page with the event
// parser, so what is shown and every error stays that parser's own. Apart:
// nesting near the printers' bound, and "-0", a signed integer to nlohmann
// and zero to simdjson. Integers without a minus sign are unsigned, as
// nlohmann reads them.
class FastPageReader {
public:
    // Gives the page without "items" and hands out the items, or nothing when
    // the page must be read by the event parser (before any item is handed
    // out, or after some were: the caller drops them).
    std::optional<json> read(std::string_view body, std::span<const std::string_view> members, ItemSink& sink) {
        if (has_negative_zero(body)) return std::nullopt;
        if (body.size() > parser_.capacity() || parser_.max_depth() != max_depth) {
            // Room to spare: pages of a list differ a little in size, and
            // making room for each larger one would leave the room made
            // before unused.
            if (parser_.allocate(std::max<std::size_t>(body.size() + body.size() / 8, 1 << 16), max_depth) !=
                simdjson::SUCCESS)
                return std::nullopt;
        }
        // simdjson reads a few bytes past the end of a text: the body is
        // copied into room that is kept from page to page.
        padded_.assign(body);
        padded_.resize(body.size() + simdjson::SIMDJSON_PADDING, ' ');
        simdjson::dom::element root;
        if (parser_.parse(padded_.data(), body.size(), false).get(root) != simdjson::SUCCESS) return std::nullopt;
        simdjson::dom::object page;
        if (root.get(page) != simdjson::SUCCESS) return std::nullopt;
        json rest = json::object();
        simdjson::dom::element items;
        bool has_items = false;
        for (auto field : page) {
            if (field.key == "items") {
                // Only the last "items" counts.
                items = field.value;
                has_items = true;
                continue;
            }
            if (!fill(rest[std::string(field.key)], field.value)) return std::nullopt;
        }
        simdjson::dom::array list;
        if (has_items && items.get(list) == simdjson::SUCCESS) {
            if (members.data() != members_.data() || members.size() != members_.size()) shape_.clear();
            members_ = members;
            for (simdjson::dom::element element : list) {
                if (!fill_item(element)) return std::nullopt;
                sink.item(item_);
            }
        }
        return rest;
    }

private:
    // A number "-0": after what may come before a value, and not followed
    // by a fraction, an exponent or another digit. One inside a text, as in
    // "a: -0", only sends the page to the event parser.
    static bool has_negative_zero(std::string_view body) {
        constexpr std::string_view before_value = ":[, \t\r\n";
        for (std::size_t at = body.find("-0"); at != std::string_view::npos; at = body.find("-0", at + 2)) {
            if (at != 0 && before_value.find(body[at - 1]) == std::string_view::npos) continue;
            const char next = at + 2 < body.size() ? body[at + 2] : ' ';
            if (next != '.' && next != 'e' && next != 'E' && (next < '0' || next > '9')) return true;
        }
        return false;
    }

    // An item object keeps only `members_` (all when empty).
    bool fill_item(simdjson::dom::element element) {
        simdjson::dom::object object;
        if (element.get(object) != simdjson::SUCCESS) {
            shape_.clear();
            return fill(item_, element);
        }
        if (!item_.is_object()) shape_.clear();
        return fill_object(item_, object, true);
    }

    // `target` made the value of `element`, reusing what it held: items of
    // one shape are refilled without allocating.
    bool fill(json& target, simdjson::dom::element element) {
        switch (element.type()) {
            case simdjson::dom::element_type::OBJECT:
                return fill_object(target, simdjson::dom::object(element), false);
            case simdjson::dom::element_type::ARRAY: {
                if (!target.is_array()) target = json::array();
                auto& elements = target.get_ref<json::array_t&>();
                std::size_t filled = 0;
                for (simdjson::dom::element child : simdjson::dom::array(element)) {
                    if (filled == elements.size()) elements.emplace_back();
                    if (!fill(elements[filled++], child)) return false;
                }
                elements.resize(filled);
                return true;
            }
            case simdjson::dom::element_type::STRING: {
                const std::string_view text(element);
                if (target.is_string()) target.get_ref<std::string&>().assign(text);
                else target = std::string(text);
                return true;
            }
            case simdjson::dom::element_type::INT64: {
                const std::int64_t n(element);
                if (n >= 0) target = static_cast<json::number_unsigned_t>(n);
                else target = n;
                return true;
            }
            case simdjson::dom::element_type::UINT64:
                target = std::uint64_t(element);
                return true;
            case simdjson::dom::element_type::DOUBLE:
                target = double(element);
                return true;
            case simdjson::dom::element_type::BOOL:
                target = bool(element);
                return true;
            case simdjson::dom::element_type::NULL_VALUE:
                target = nullptr;
                return true;
        }
        return false;
    }

    bool fill_object(json& target, simdjson::dom::object object, bool item) {
        if (!target.is_object()) target = json::object();
        auto& members = target.get_ref<json::object_t&>();
        // The members filled so far in this object, past those of the objects
        // that hold it.
        const std::size_t first = filled_.size();
        std::size_t index = 0;
        for (auto field : object) {
            json* slot = nullptr;
            if (item && index < shape_.size() && shape_[index].key == field.key) {
                // Where the item before had the same member.
                slot = shape_[index].slot;
            } else {
                if (!item || members_.empty() ||
                    std::find(members_.begin(), members_.end(), field.key) != members_.end()) {
                    auto found = members.find(field.key);
                    if (found == members.end()) found = members.emplace(std::string(field.key), nullptr).first;
                    slot = &found->second;
                }
                if (item) {
                    shape_.resize(index);
                    shape_.push_back({std::string(field.key), slot});
                }
            }
            ++index;
            if (slot == nullptr) continue;  // a member no view reads
            // A member named twice: the last counts.
            if (std::find(filled_.begin() + static_cast<std::ptrdiff_t>(first), filled_.end(), slot) == filled_.end())
                filled_.push_back(slot);
            if (!fill(*slot, field.value)) {
                filled_.resize(first);
                return false;
            }
        }
        const auto filled = std::span<json* const>(filled_).subspan(first);
        if (filled.size() < members.size()) {
            std::erase_if(members, [&](auto& member) {
                return std::find(filled.begin(), filled.end(), &member.second) == filled.end();
            });
            // The item's shape names members that are gone.
            if (item) shape_.clear();
        }
        filled_.resize(first);
        return true;
    }

    // Nesting within two levels of the bound is left to the event parser,
    // whichever way simdjson counts it.
    static constexpr std::size_t max_depth = static_cast<std::size_t>(max_body_depth) - 2;

    simdjson::dom::parser parser_;
    std::string padded_;
    std::span<const std::string_view> members_;
    json item_;
    // The members of the item before, in order, each with where it went in
    // `item_` (null when skipped): items of one shape then find their
    // members without a lookup.
    struct Known {
        std::string key;
        json* slot;
    };
    std::vector<Known> shape_;
    std::vector<json*> filled_;
};

}  // namespace

json read_list_page(std::string_view body, std::span<const std::string_view> members, ItemSink& sink) {
    // Kept from page to page: the parser's buffers, the padded text and the
    // item that is refilled.
    static FastPageReader fast;
    if (std::optional<json> rest = fast.read(body, members, sink)) return std::move(*rest);
    sink.drop_page_items();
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
