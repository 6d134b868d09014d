#pragma once

// The one writing engine behind every spec record: a record's object is
// built from its field table (objects_fields.hpp), each field under its
// name unless its write policy leaves it out. The object keeps its keys in
// byte order, so the order of the table never shows. Writing cannot fail.
//
// Value writers are picked by the C++ type of the field (`Writer<T>`), the
// mirror of the readers' `Reader<T>`. Each also puts its value into the
// canonical writer's tree (`put`, viewing the record's texts), which must
// give what the JSON value gives, key for key and type for type.

#include "cv-core/selector.hpp"
#include "cv-core/types.hpp"
#include "cv-core/words.hpp"
#include "cv-spec/canonical_tree.hpp"
#include "cv-spec/objects_fields.hpp"
#include "cv-spec/serde.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cv_spec::objects::write {

using nlohmann::json;

inline json write_record(const fields::RecordDesc& desc, const void* record) {
    json out = json::object();
    auto& object = out.get_ref<json::object_t&>();
    for (const auto& f : desc.fields) f.write(record, f.name, object);
    return out;
}

inline void put_record(canonical::Tree& out, std::string_view key, const fields::RecordDesc& desc, const void* record) {
    out.begin_object(key);
    for (const auto& f : desc.fields) f.put(record, f.name, out);
    out.end();
}

template <>
struct Writer<std::string> {
    static json write(const std::string& s) { return s; }
    static void put(canonical::Tree& out, std::string_view key, const std::string& s) { out.string(key, s); }
};
template <>
struct Writer<bool> {
    static json write(bool b) { return b; }
    static void put(canonical::Tree& out, std::string_view key, bool b) { out.boolean(key, b); }
};
template <>
struct Writer<std::uint32_t> {
    static json write(std::uint32_t n) { return static_cast<json::number_unsigned_t>(n); }
    static void put(canonical::Tree& out, std::string_view key, std::uint32_t n) { out.unsigned_integer(key, n); }
};
// A value that is not finite would become null; none can be read.
template <>
struct Writer<double> {
    static json write(double d) { return d; }
    static void put(canonical::Tree& out, std::string_view key, double d) { out.floating(key, d); }
};
template <>
struct Writer<json> {
    static json write(const json& v) { return v; }
    static void put(canonical::Tree& out, std::string_view key, const json& v) { out.json(key, v); }
};
template <>
struct Writer<cv_core::AgentKind> {
    static json write(cv_core::AgentKind kind) { return serde::agent_kind_serialize(kind); }
    static void put(canonical::Tree& out, std::string_view key, cv_core::AgentKind kind) {
        out.string(key, kind.fmt());
    }
};
template <>
struct Writer<cv_core::selector::Selector> {
    static json write(const cv_core::selector::Selector& s) { return cv_core::selector::to_json(s); }
    static void put(canonical::Tree& out, std::string_view key, const cv_core::selector::Selector& s) {
        out.begin_object(key);
        if (!s.matchLabels.empty()) {
            out.begin_sorted_object("matchLabels");
            for (const auto& [name, value] : s.matchLabels) out.string(name, value);
            out.end();
        }
        // Expressions are rare, and their values are written as new texts.
        if (!s.matchExpressions.empty()) {
            out.keep("matchExpressions", cv_core::selector::expressions_to_json(s.matchExpressions));
        }
        out.end();
    }
};

// Only reached for a value that is set: the policies leave out the rest.
template <class T>
struct Writer<std::optional<T>> {
    static json write(const std::optional<T>& v) { return Writer<T>::write(*v); }
    static void put(canonical::Tree& out, std::string_view key, const std::optional<T>& v) {
        Writer<T>::put(out, key, *v);
    }
};

template <class T>
struct Writer<std::vector<T>> {
    static json write(const std::vector<T>& list) {
        json out = json::array();
        auto& array = out.get_ref<json::array_t&>();
        array.reserve(list.size());
        for (const auto& item : list) array.push_back(Writer<T>::write(item));
        return out;
    }
    static void put(canonical::Tree& out, std::string_view key, const std::vector<T>& list) {
        out.begin_array(key);
        for (const auto& item : list) Writer<T>::put(out, {}, item);
        out.end();
    }
};

template <class T>
struct Writer<std::map<std::string, T>> {
    static json write(const std::map<std::string, T>& map) {
        json out = json::object();
        auto& object = out.get_ref<json::object_t&>();
        // Both maps sort their keys by bytes, so every entry goes at the end.
        for (const auto& [key, item] : map) object.emplace_hint(object.end(), key, Writer<T>::write(item));
        return out;
    }
    static void put(canonical::Tree& out, std::string_view key, const std::map<std::string, T>& map) {
        out.begin_sorted_object(key);
        for (const auto& [name, item] : map) Writer<T>::put(out, name, item);
        out.end();
    }
};

template <fields::Record T>
struct Writer<T> {
    static json write(const T& record) { return write_record(fields::RecordTraits<T>::desc, &record); }
    static void put(canonical::Tree& out, std::string_view key, const T& record) {
        put_record(out, key, fields::RecordTraits<T>::desc, &record);
    }
};

template <cv_core::Worded E>
struct Writer<E> {
    static json write(E value) { return std::string(cv_core::word(value)); }
    static void put(canonical::Tree& out, std::string_view key, E value) { out.string(key, cv_core::word(value)); }
};

// The value of `v` by its type's writer.
template <class T>
json to_value(const T& v) {
    return Writer<T>::write(v);
}

}  // namespace cv_spec::objects::write
