/*
 * Collects values in pending_ until the array or table around them closes, then moves that
 * container's entries side by side into nodes_ and leaves one node in pending_ that names them by
 * first index and count. Children therefore come before their parent in nodes_, and the outermost
 * container lands last, where root() looks for it. Calls must nest: one end() for each begin,
 * innermost first.
 */
#include "cv-spec/canonical_tree.hpp"

#include <cstring>

#include <nlohmann/json.hpp>

namespace cv_spec::canonical {

Tree::Tree() = default;
// Defined here, where nlohmann::json is complete: destroying kept_ needs the full type, and the
// header only has a forward declaration.
Tree::~Tree() = default;

void Tree::clear() {
    nodes_.clear();
    pending_.clear();
    open_.clear();
    kept_.clear();
}

void Tree::add(std::string_view key, ValueType type, Node value) {
    value.key = key;
    value.type = type;
    pending_.push_back(value);
}

void Tree::boolean(std::string_view key, bool value) {
    Node node{};
    node.as.boolean = value;
    add(key, ValueType::boolean, node);
}

void Tree::integer(std::string_view key, std::int64_t value) {
    Node node{};
    node.as.integer = value;
    add(key, ValueType::integer, node);
}

void Tree::unsigned_integer(std::string_view key, std::uint64_t value) {
    Node node{};
    node.as.unsigned_integer = value;
    add(key, ValueType::unsigned_integer, node);
}

void Tree::floating(std::string_view key, double value) {
    Node node{};
    node.as.floating = value;
    add(key, ValueType::floating, node);
}

void Tree::string(std::string_view key, std::string_view text) {
    Node node{};
    node.as.text = {text.data(), text.size()};
    add(key, ValueType::string, node);
}

// Marked sorted so that end() leaves the elements alone. Elements added through json() all have
// the empty key, so the removal of equal keys would cut [1, 2] down to [2].
void Tree::begin_array(std::string_view key) { open_.push_back({pending_.size(), key, ValueType::array, true}); }

void Tree::begin_object(std::string_view key) { open_.push_back({pending_.size(), key, ValueType::object, false}); }

void Tree::begin_sorted_object(std::string_view key) {
    open_.push_back({pending_.size(), key, ValueType::object, true});
}

void Tree::end() {
    // Copied because pop_back destroys the entry. There must be an open container, as back() on an
    // empty vector is undefined.
    const Open open = open_.back();
    open_.pop_back();
    auto first = pending_.begin() + static_cast<std::ptrdiff_t>(open.begin);
    auto last = pending_.end();
    if (!open.sorted) {
        // Records add their fields in the order they are declared, a few
        // each.
        for (auto it = first + (first == last ? 0 : 1); it < last; ++it) {
            Node node = *it;
            auto hole = it;
            while (hole > first && node.key < (hole - 1)->key) {
                *hole = *(hole - 1);
                --hole;
            }
            *hole = node;
        }
        // The sort is stable: of equal keys, the last one added is the last.
        auto out = first;
        for (auto it = first; it < last; ++it) {
            // Skips an entry when the next has the same key: b, a, b sorts to a, b, b and only the
            // second b is kept.
            if (it + 1 < last && (it + 1)->key == it->key) continue;
            *out++ = *it;
        }
        last = out;
    }
    Node node{};
    node.key = open.key;
    node.type = open.type;
    // The index is taken before the insert below, so it points at the first child about to be
    // added.
    node.as.children = {static_cast<std::uint32_t>(nodes_.size()), static_cast<std::uint32_t>(last - first)};
    nodes_.insert(nodes_.end(), first, last);
    pending_.resize(open.begin);
    if (open_.empty()) {
        nodes_.push_back(node);
    } else {
        pending_.push_back(node);
    }
}

void Tree::json(std::string_view key, const nlohmann::json& value) {
    using nlohmann::json;
    switch (value.type()) {
        case json::value_t::boolean: return boolean(key, value.get<bool>());
        case json::value_t::number_integer: return integer(key, value.get<std::int64_t>());
        case json::value_t::number_unsigned: return unsigned_integer(key, value.get<std::uint64_t>());
        case json::value_t::number_float: return floating(key, value.get<double>());
        case json::value_t::string: return string(key, value.get_ref<const std::string&>());
        case json::value_t::array:
            begin_array(key);
            for (const json& element : value) this->json({}, element);
            return end();
        case json::value_t::object:
            begin_sorted_object(key);
            for (const auto& [name, element] : value.get_ref<const json::object_t&>()) this->json(name, element);
            return end();
        case json::value_t::null:
        case json::value_t::binary:
        case json::value_t::discarded: break;
    }
    // The layout writes these as it writes a null.
    add(key, ValueType::null, Node{});
}

void Tree::keep(std::string_view key, nlohmann::json&& value) {
    // Held by pointer so that the value stays put when kept_ grows; the nodes made from it view
    // its keys and texts.
    kept_.push_back(std::make_unique<nlohmann::json>(std::move(value)));
    json(key, *kept_.back());
}

}  // namespace cv_spec::canonical
