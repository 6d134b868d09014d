#pragma once

// Helpers shared by the record writers. Each record's serialize() lists its
// fields in declared order with the skip rule of each: `put` always,
// `put_if_set` when an optional holds a value, `put_if_not_empty` when a
// list or map has an entry, `put_if_true` when a flag is set. The resulting
// object keeps its keys in byte order, so the order of the calls never shows.

#include "cv-core/selector.hpp"
#include "cv-core/types.hpp"
#include "cv-core/words.hpp"
#include "cv-spec/serde.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cv_spec::objects::write {

using nlohmann::json;

inline json to_value(const std::string& s) { return s; }
inline json to_value(bool b) { return b; }
inline json to_value(std::uint32_t n) { return static_cast<json::number_unsigned_t>(n); }
// A value that is not finite would become null; none can be read.
inline json to_value(double d) { return d; }
inline json to_value(const json& v) { return v; }
inline json to_value(cv_core::AgentKind kind) { return serde::agent_kind_serialize(kind); }
template <cv_core::Worded E>
json to_value(E value) {
    return std::string(cv_core::word(value));
}
inline json to_value(const cv_core::selector::Selector& s) { return cv_core::selector::to_json(s); }

template <class T>
    requires requires(const T& t) { t.serialize(); }
json to_value(const T& record) {
    return record.serialize();
}

template <class T>
json to_value(const std::vector<T>& list) {
    json out = json::array();
    for (const auto& item : list) out.push_back(to_value(item));
    return out;
}

template <class T>
json to_value(const std::map<std::string, T>& map) {
    json out = json::object();
    for (const auto& [key, item] : map) out[key] = to_value(item);
    return out;
}

template <class T>
void put(json& object, const char* key, const T& value) {
    object[key] = to_value(value);
}

template <class T>
void put_if_set(json& object, const char* key, const std::optional<T>& value) {
    if (value) object[key] = to_value(*value);
}

template <class C>
void put_if_not_empty(json& object, const char* key, const C& container) {
    if (!container.empty()) object[key] = to_value(container);
}

inline void put_if_true(json& object, const char* key, bool flag) {
    if (flag) object[key] = true;
}

}  // namespace cv_spec::objects::write
