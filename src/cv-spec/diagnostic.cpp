/*
 * Turns JSON findings into Diagnostic records, builds local ones, and sorts and prints them.
 * Reading goes from list_from_json to from_json, which maps an object key or an array position to
 * one index and hands it to read_field; that index ties the name table, the switch and the
 * required-field check together. Faults leave as cv_core::Error at the first one met, so no
 * half-read record reaches a caller. Printing writes the fields in the same order, but with its
 * own names for the enumerations.
 */
#include "cv-spec/diagnostic.hpp"

#include <algorithm>
#include <array>
#include <ostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"
#include "cv-spec/objects_read.hpp"

namespace cv_spec {

using nlohmann::json;

namespace {

// Indexed by the numeric value of Level, so the order must follow the enumeration. These serve the
// debugging text only: Level::L0 prints as L0 but is read from the word "syntax".
constexpr std::array<std::string_view, 4> level_names{"L0", "L1", "L2", "L3"};
constexpr std::array<std::string_view, 3> severity_names{"Error", "Warning", "Info"};

constexpr std::size_t field_count = 11;
// A position here is the case number in read_field and the place in the array form, so a field
// that moves must move in both.
constexpr std::array<std::string_view, field_count> field_names{
    "level", "severity", "code", "message", "file", "path", "line",
    "host", "agent_kind", "agent_version", "artifact_hash"};
// The first four names, level to message, must be present; putting an optional field among them
// would make it required.
constexpr std::size_t required_fields = 4;

// Being [[noreturn]] lets the readers end on a failing branch without a return value.
[[noreturn]] void fail(std::string message) { throw cv_core::Error(std::move(message)); }

[[noreturn]] void invalid_type(const json& v, std::string_view expected) {
    fail("invalid type: " + objects::read::describe(v) + ", expected " + std::string(expected));
}

// An enumeration without content: its text as a string, or an object whose
// one key is the text and whose value is null.
template <cv_core::Worded E>
E read_enum(const json& v) {
    // Used only for the error text, which lists the accepted words.
    const std::span<const std::string_view> texts = cv_core::words<E>();
    const std::string* text = nullptr;
    if (v.is_string()) {
        text = &v.get_ref<const std::string&>();
    } else if (v.is_object()) {
        // The size check comes first because begin() below needs an entry to point at; {} and
        // {"error": null, "info": null} both stop here.
        if (v.size() != 1) fail("invalid value: map, expected map with a single key");
        text = &v.begin().key();
        // {"syntax": null} reads like "syntax", while {"syntax": 1} is refused before the word
        // itself is looked up.
        if (!v.begin().value().is_null()) invalid_type(v.begin().value(), "unit");
    } else {
        invalid_type(v, "string or map");
    }
    if (const std::optional<E> value = cv_core::from_word<E>(*text)) return *value;
    fail("unknown variant `" + *text + "`, expected " + objects::read::name_list(texts));
}

std::string read_string(const json& v) {
    if (!v.is_string()) invalid_type(v, "a string");
    return v.get<std::string>();
}

std::optional<std::string> read_opt_string(const json& v) {
    // Null gives an absent value, but an empty string stays a present one.
    if (v.is_null()) return std::nullopt;
    return read_string(v);
}

std::optional<std::uint32_t> read_opt_line(const json& v) {
    if (v.is_null()) return std::nullopt;
    // Unsigned is tested first because is_number_integer() is also true for unsigned values, and
    // reading a huge one as int64_t would wrap: 18446744073709551615 would be reported as -1.
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > UINT32_MAX) fail("invalid value: integer `" + std::to_string(n) + "`, expected u32");
        return static_cast<std::uint32_t>(n);
    }
    // Reached by values stored as signed, such as -1, which is refused, or a 7 that C++ code put
    // in as an int, which is taken. A float such as 7.0 falls through to the type error.
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        if (n < 0 || n > static_cast<std::int64_t>(UINT32_MAX)) {
            fail("invalid value: integer `" + std::to_string(n) + "`, expected u32");
        }
        return static_cast<std::uint32_t>(n);
    }
    invalid_type(v, "u32");
}

// Expects an index below field_count; any other would leave the record unchanged without an error.
// Both callers in from_json keep to that range.
void read_field(Diagnostic& d, std::size_t index, const json& v) {
    switch (index) {
        case 0: d.level = read_enum<Level>(v); break;
        case 1: d.severity = read_enum<Severity>(v); break;
        case 2: d.code = read_string(v); break;
        case 3: d.message = read_string(v); break;
        case 4: d.file = read_opt_string(v); break;
        case 5: d.path = read_opt_string(v); break;
        case 6: d.line = read_opt_line(v); break;
        case 7: d.host = read_opt_string(v); break;
        case 8: d.agent_kind = read_opt_string(v); break;
        case 9: d.agent_version = read_opt_string(v); break;
        case 10: d.artifact_hash = read_opt_string(v); break;
    }
}

void debug_opt(std::ostream& out, const std::optional<std::string>& v) {
    if (v) {
        out << "Some(" << cv_core::text::quoted(*v) << ")";
    } else {
        out << "None";
    }
}

}  // namespace

// The strings are taken by value and moved in, so a caller that passes temporaries pays for no
// copy.
Diagnostic Diagnostic::new_(Level level, std::string code, std::string message) {
    Diagnostic d;
    d.level = level;
    d.severity = Severity::Error;
    d.code = std::move(code);
    d.message = std::move(message);
    return d;
}

Diagnostic Diagnostic::with_file(std::string code, std::string message, std::string file) {
    Diagnostic d = new_(Level::L0, std::move(code), std::move(message));
    d.file = std::move(file);
    return d;
}

// Works on a temporary only, as in with_file(...).at_path("spec"). Returning by value moves the
// record out, so the result does not refer to a temporary that is about to end.
Diagnostic Diagnostic::at_path(std::string key_path) && {
    path = std::move(key_path);
    return std::move(*this);
}

Diagnostic Diagnostic::in_file(std::string spec_file) && {
    file = std::move(spec_file);
    return std::move(*this);
}

Diagnostic Diagnostic::from_json(const json& value) {
    Diagnostic d;
    if (value.is_object()) {
        std::array<bool, field_count> seen{};
        // Entries come in the JSON object's own key order, not in field order, so with several bad
        // fields the first key in that order is the one reported.
        for (auto it = value.begin(); it != value.end(); ++it) {
            auto pos = std::find(field_names.begin(), field_names.end(), it.key());
            if (pos == field_names.end()) continue;  // unknown keys are ignored
            auto index = static_cast<std::size_t>(pos - field_names.begin());
            read_field(d, index, it.value());
            // Marked by presence, not by value: a null optional counts as seen, while a null
            // required field has already failed in read_field.
            seen[index] = true;
        }
        // Runs after all present fields are read, so a wrongly typed field is reported ahead of a
        // missing one. Several missing fields give the first in declaration order.
        for (std::size_t i = 0; i < required_fields; ++i) {
            if (!seen[i]) fail("missing field `" + std::string(field_names[i]) + "`");
        }
        return d;
    }
    if (value.is_array()) {
        for (std::size_t i = 0; i < field_count; ++i) {
            // Optional fields may be cut off at the end: 4 elements are enough and leave the rest
            // absent. With 2 elements, positions 0 and 1 are read and position 2 fails with
            // "invalid length 2".
            if (i >= value.size()) {
                if (i < required_fields) {
                    // The 11 in this text is written out, so it has to change along with
                    // field_count.
                    fail("invalid length " + std::to_string(i) +
                         ", expected struct Diagnostic with 11 elements");
                }
                break;
            }
            read_field(d, i, value[i]);
        }
        // Checked after the known positions are read, so a bad element among the first 11 is
        // reported before the excess length.
        if (value.size() > field_count) {
            fail("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
        }
        return d;
    }
    invalid_type(value, "struct Diagnostic");
}

std::vector<Diagnostic> Diagnostic::list_from_json(const json& value) {
    if (!value.is_array()) invalid_type(value, "a sequence");
    std::vector<Diagnostic> out;
    out.reserve(value.size());
    // A throw from one element discards the findings gathered so far.
    for (const auto& element : value) out.push_back(from_json(element));
    return out;
}

void sort_by_message(std::vector<Diagnostic>& findings) {
    // std::string compares through char_traits<char>, which orders bytes as
    // unsigned values: a plain byte order, prefixes first.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.message < b.message; });
}

std::ostream& operator<<(std::ostream& out, const Diagnostic& d) {
    // The casts index the name tables directly, so a new enumerator needs its entry there before
    // it is printed. Strings go through quoted(), and absent optionals show as None, which keeps
    // them apart from Some("").
    out << "Diagnostic { level: " << level_names[static_cast<std::size_t>(d.level)]
        << ", severity: " << severity_names[static_cast<std::size_t>(d.severity)]
        << ", code: " << cv_core::text::quoted(d.code) << ", message: " << cv_core::text::quoted(d.message)
        << ", file: ";
    debug_opt(out, d.file);
    out << ", path: ";
    debug_opt(out, d.path);
    out << ", line: ";
    if (d.line) {
        out << "Some(" << *d.line << ")";
    } else {
        out << "None";
    }
    out << ", host: ";
    debug_opt(out, d.host);
    out << ", agent_kind: ";
    debug_opt(out, d.agent_kind);
    out << ", agent_version: ";
    debug_opt(out, d.agent_version);
    out << ", artifact_hash: ";
    debug_opt(out, d.artifact_hash);
    return out << " }";
}

std::string debug_text(const Diagnostic& diagnostic) {
    std::ostringstream out;
    out << diagnostic;
    return out.str();
}

}  // namespace cv_spec
