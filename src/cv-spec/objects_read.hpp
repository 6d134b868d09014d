#pragma once

// The one reading engine behind every spec record.
//
// A record is described once, as a table of its fields in declared order
// (objects_fields.hpp); a single routine applies the shared rules to any
// such table: an object is read by key in byte order of its keys, an array
// by position, unknown keys are refused, the first failure wins, and
// required fields are checked last.
// Failures are thrown as cv_spec::ReadError; each reader on the way out puts
// its own key or index in front of the error's path.
//
// Value readers are picked by the C++ type of the field (`Reader<T>`).

#include "cv-core/member_of.hpp"
#include "cv-core/selector.hpp"
#include "cv-core/types.hpp"
#include "cv-core/words.hpp"
#include "cv-spec/objects_fields.hpp"
#include "cv-spec/read_error.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cv_spec::objects::read {

using nlohmann::json;

// How a value shows in messages: null, boolean `true`, integer `5`,
// floating point `1.5`, string "x", sequence, map.
std::string describe(const json& value);

[[noreturn]] void fail(std::string message);
// "invalid type: {}, expected {}" with the description of `value`.
[[noreturn]] void invalid_type(const json& value, std::string_view expected);

// Names for "unknown field" and "unknown variant" messages: `a`;
// `a` or `b`; one of `a`, `b`, `c`.
std::string name_list(std::span<const std::string_view> names);

// Scalars.
std::string read_string(const json& value);
bool read_bool(const json& value);
std::uint32_t read_u32(const json& value);
double read_f64(const json& value);

// An enumeration without content: a string naming the variant, or an object
// whose single key names it and whose value is null. Gives the index of the
// variant in `texts`, or throws "unknown variant".
std::size_t read_variant(const json& value, std::span<const std::string_view> texts);

using fields::FieldDesc;
using fields::RecordDesc;

// Reads `value` into `record`, which starts out holding every default.
void read_record(const json& value, const RecordDesc& desc, void* record);

// --- Value readers by C++ type --------------------------------------------

// Records are read through their field tables (objects_fields.hpp),
// enumerations by their cv_core::Words.

template <>
struct Reader<std::string> {
    static std::string read(const json& v) { return read_string(v); }
};
template <>
struct Reader<bool> {
    static bool read(const json& v) { return read_bool(v); }
};
template <>
struct Reader<std::uint32_t> {
    static std::uint32_t read(const json& v) { return read_u32(v); }
};
template <>
struct Reader<double> {
    static double read(const json& v) { return read_f64(v); }
};
template <>
struct Reader<json> {
    static json read(const json& v) { return v; }
};

// Any value, handed to the table-form selector reader; its message is kept.
template <>
struct Reader<cv_core::selector::Selector> {
    static cv_core::selector::Selector read(const json& v);
};

template <>
struct Reader<cv_core::AgentKind> {
    static cv_core::AgentKind read(const json& v);
};

// null gives absent, a string its text.
template <>
struct Reader<std::optional<std::string>> {
    static std::optional<std::string> read(const json& v);
};

template <class T>
struct Reader<std::optional<T>> {
    static std::optional<T> read(const json& v) {
        if (v.is_null()) return std::nullopt;
        return Reader<T>::read(v);
    }
};

template <class T>
struct Reader<std::vector<T>> {
    static std::vector<T> read(const json& v) {
        if (!v.is_array()) invalid_type(v, "a sequence");
        std::vector<T> out;
        out.reserve(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
            try {
                out.push_back(Reader<T>::read(v[i]));
            } catch (ReadError& e) {
                e.prepend_index(i);
                throw;
            }
        }
        return out;
    }
};

template <class T>
struct Reader<std::map<std::string, T>> {
    static std::map<std::string, T> read(const json& v) {
        if (!v.is_object()) invalid_type(v, "a map");
        std::map<std::string, T> out;
        for (const auto& [key, value] : v.get_ref<const json::object_t&>()) {
            try {
                out.emplace_hint(out.end(), key, Reader<T>::read(value));
            } catch (ReadError& e) {
                e.prepend_key(key);
                throw;
            }
        }
        return out;
    }
};

template <fields::Record T>
struct Reader<T> {
    static T read(const json& v) {
        T record{};
        read_record(v, fields::RecordTraits<T>::desc, &record);
        return record;
    }
};

template <cv_core::Worded T>
struct Reader<T> {
    static T read(const json& v) { return static_cast<T>(read_variant(v, cv_core::words<T>())); }
};

}  // namespace cv_spec::objects::read
