#pragma once

// The two sources the canonical writer lays a document out from, read
// through one face so one layout serves both: a JSON value (what importers
// and the pull hand over) and the tree built from a typed object (what the
// file check hands over). A value is a small handle, copied freely; an
// absent one (`find` of a missing key) tests false.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cv-spec/canonical.hpp"
#include "cv-spec/canonical_tree.hpp"

namespace cv_spec::canonical {

class JsonValue {
public:
    explicit JsonValue(const nlohmann::json* value) : v_(value) {}

    explicit operator bool() const { return v_ != nullptr; }
    bool operator==(const JsonValue&) const = default;

    ValueType type() const {
        using nlohmann::json;
        switch (v_->type()) {
            case json::value_t::boolean: return ValueType::boolean;
            case json::value_t::number_integer: return ValueType::integer;
            case json::value_t::number_unsigned: return ValueType::unsigned_integer;
            case json::value_t::number_float: return ValueType::floating;
            case json::value_t::string: return ValueType::string;
            case json::value_t::array: return ValueType::array;
            case json::value_t::object: return ValueType::object;
            case json::value_t::null:
            case json::value_t::binary:
            case json::value_t::discarded: break;
        }
        return ValueType::null;
    }
    bool is_object() const { return v_->is_object(); }
    bool is_array() const { return v_->is_array(); }
    bool is_string() const { return v_->is_string(); }
    bool is_true() const { return v_->is_boolean() && v_->get<bool>(); }

    bool boolean() const { return v_->get<bool>(); }
    std::int64_t integer() const { return v_->get<std::int64_t>(); }
    std::uint64_t unsigned_integer() const { return v_->get<std::uint64_t>(); }
    double floating() const { return v_->get<double>(); }
    std::string_view text() const { return v_->get_ref<const std::string&>(); }

    // Of an array or a table.
    std::size_t size() const { return v_->size(); }
    bool empty() const { return v_->empty(); }

    // A table's value under `key`.
    JsonValue find(std::string_view key) const {
        if (!v_->is_object()) return JsonValue(nullptr);
        const auto& object = v_->get_ref<const nlohmann::json::object_t&>();
        auto it = object.find(key);
        return JsonValue(it == object.end() ? nullptr : &it->second);
    }
    bool contains(std::string_view key) const { return static_cast<bool>(find(key)); }

    // A table's entries in byte order of their keys: fn(key, value), until
    // it returns false. Gives whether every call went on.
    template <class Fn>
    bool each_entry(Fn&& fn) const {
        for (const auto& [key, value] : v_->get_ref<const nlohmann::json::object_t&>()) {
            if (!fn(std::string_view(key), JsonValue(&value))) return false;
        }
        return true;
    }
    // An array's elements in order: fn(value), until it returns false.
    template <class Fn>
    bool each_element(Fn&& fn) const {
        for (const auto& value : v_->get_ref<const nlohmann::json::array_t&>()) {
            if (!fn(JsonValue(&value))) return false;
        }
        return true;
    }
    JsonValue element(std::size_t n) const { return JsonValue(&(*v_)[n]); }

private:
    const nlohmann::json* v_;
};

class TreeValue {
public:
    TreeValue(const Tree::Node* nodes, const Tree::Node* value) : nodes_(nodes), v_(value) {}
    explicit TreeValue(const Tree& tree) : nodes_(tree.nodes()), v_(&tree.root()) {}

    explicit operator bool() const { return v_ != nullptr; }
    bool operator==(const TreeValue& other) const { return v_ == other.v_; }

    ValueType type() const { return v_->type; }
    bool is_object() const { return v_->type == ValueType::object; }
    bool is_array() const { return v_->type == ValueType::array; }
    bool is_string() const { return v_->type == ValueType::string; }
    bool is_true() const { return v_->type == ValueType::boolean && v_->as.boolean; }

    bool boolean() const { return v_->as.boolean; }
    std::int64_t integer() const { return v_->as.integer; }
    std::uint64_t unsigned_integer() const { return v_->as.unsigned_integer; }
    double floating() const { return v_->as.floating; }
    std::string_view text() const { return {v_->as.text.data, v_->as.text.size}; }

    std::size_t size() const { return v_->as.children.count; }
    bool empty() const { return v_->as.children.count == 0; }

    TreeValue find(std::string_view key) const {
        if (v_->type != ValueType::object) return {nodes_, nullptr};
        for (const Tree::Node* it = first(); it != last(); ++it) {
            if (it->key == key) return {nodes_, it};
        }
        return {nodes_, nullptr};
    }
    bool contains(std::string_view key) const { return static_cast<bool>(find(key)); }

    template <class Fn>
    bool each_entry(Fn&& fn) const {
        for (const Tree::Node* it = first(); it != last(); ++it) {
            if (!fn(it->key, TreeValue(nodes_, it))) return false;
        }
        return true;
    }
    template <class Fn>
    bool each_element(Fn&& fn) const {
        for (const Tree::Node* it = first(); it != last(); ++it) {
            if (!fn(TreeValue(nodes_, it))) return false;
        }
        return true;
    }
    TreeValue element(std::size_t n) const { return {nodes_, first() + n}; }

private:
    const Tree::Node* first() const { return nodes_ + v_->as.children.first; }
    const Tree::Node* last() const { return first() + v_->as.children.count; }

    const Tree::Node* nodes_;
    const Tree::Node* v_;
};

// The value writers of canonical_value.cpp over either source; the public
// ones over JSON values call these.
namespace values {

template <class V>
bool append_within(std::string& out, V value, std::size_t limit);
template <class V>
void append_ordered_inline(std::string& out, V table, KeyOrder order);
template <class V>
bool is_reference(V table);
template <class V>
bool fits_inline(V table);
template <class V>
bool is_table_array(V value);

}  // namespace values

}  // namespace cv_spec::canonical
