/*
 * Reads JSON values into typed fields and records, and words the errors for values that do not
 * fit. read_record walks an object or an array and calls the read function of each matching field,
 * which may come back to read_record for a nested record. Failures are thrown as ReadError and
 * rethrown on the way out, each level adding its key or index in front, so the path is complete
 * once the error reaches the caller. Scalars and enumerations are the leaves of this recursion.
 */
#include "cv-spec/objects_read.hpp"

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"
#include "cv-spec/serde.hpp"

#include <charconv>

namespace cv_spec::objects::read {

namespace text = cv_core::text;

namespace {

// Uses the shortest text that reads back as the same double, which fits easily in 64 characters,
// so the error code is not examined. 2.0 comes out of to_chars as `2` and becomes `2.0`, while
// `1.5`, `1e+30` and `nan` hold other characters and stay as they are.
std::string float_text(double d) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    std::string out(buf, end);
    // A whole number keeps its ".0" so that it never reads like an integer.
    if (out.find_first_not_of("-0123456789") == std::string::npos) out += ".0";
    return out;
}

std::string struct_text(const RecordDesc& desc) {
    const std::size_t n = desc.fields.size();
    return "struct " + std::string(desc.name) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

std::string field_names(const RecordDesc& desc) {
    std::vector<std::string_view> names;
    names.reserve(desc.fields.size());
    for (const auto& f : desc.fields) names.push_back(f.name);
    return name_list(names);
}

[[noreturn]] void invalid_length(std::size_t length, std::string_view expected) {
    fail(text::fill("invalid length {}, expected {}", {std::to_string(length), expected}));
}

}  // namespace

std::string describe(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return value.get_ref<const json::boolean_t&>() ? "boolean `true`" : "boolean `false`";
        // Unsigned and signed numbers are separate cases because values above the signed 64-bit
        // maximum fit only the unsigned type.
        case json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get_ref<const json::number_unsigned_t&>()) + "`";
        case json::value_t::number_integer:
            return "integer `" + std::to_string(value.get_ref<const json::number_integer_t&>()) + "`";
        case json::value_t::number_float:
            return "floating point `" + float_text(value.get_ref<const json::number_float_t&>()) + "`";
        case json::value_t::string:
            return "string " + text::quoted(value.get_ref<const std::string&>());
        case json::value_t::array:
            return "sequence";
        case json::value_t::binary:
            return "byte array";
        case json::value_t::object:
        case json::value_t::discarded:
            break;
    }
    return "map";
}

void fail(std::string message) { throw ReadError(std::move(message)); }

void invalid_type(const json& value, std::string_view expected) {
    fail(text::fill("invalid type: {}, expected {}", {describe(value), expected}));
}

// The wording depends on the count: the two words of Assurance give "`low` or `high`", and three
// or more names give a list after "one of".
std::string name_list(std::span<const std::string_view> names) {
    auto tick = [](std::string_view name) { return "`" + std::string(name) + "`"; };
    if (names.size() == 1) return tick(names[0]);
    if (names.size() == 2) return tick(names[0]) + " or " + tick(names[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += tick(names[i]);
    }
    return out;
}

std::string read_string(const json& value) {
    if (!value.is_string()) invalid_type(value, "a string");
    return value.get_ref<const std::string&>();
}

bool read_bool(const json& value) {
    if (!value.is_boolean()) invalid_type(value, "a boolean");
    return value.get_ref<const json::boolean_t&>();
}

std::uint32_t read_u32(const json& value) {
    // This lets fractions and negative numbers through as well; 1.5 or -1 is left to the
    // conversion on the next line.
    if (!value.is_number()) invalid_type(value, "u32");
    return serde::de_u32_from_number(value);
}

// Integers are accepted where a double is wanted. Beyond 2^53 the conversion may round, so
// 9007199254740993 becomes 9007199254740992.
double read_f64(const json& value) {
    switch (value.type()) {
        case json::value_t::number_float:
            return value.get_ref<const json::number_float_t&>();
        case json::value_t::number_unsigned:
            return static_cast<double>(value.get_ref<const json::number_unsigned_t&>());
        case json::value_t::number_integer:
            return static_cast<double>(value.get_ref<const json::number_integer_t&>());
        default:
            invalid_type(value, "f64");
    }
}

std::optional<std::string> Reader<std::optional<std::string>>::read(const json& value) {
    return serde::de_opt_string(value);
}

cv_core::selector::Selector Reader<cv_core::selector::Selector>::read(const json& value) {
    try {
        return cv_core::selector::from_value(value);
    } catch (const cv_core::Error& e) {
        // Rethrown as ReadError because the enclosing readers add their keys and indexes only to
        // that type.
        fail(e.what());
    }
}

cv_core::AgentKind Reader<cv_core::AgentKind>::read(const json& value) {
    return Reader<cv_core::AgentKind::Value>::read(value);
}

namespace {

// The comparison is exact, including case. The index returned is later cast to the enumeration, so
// the word list must follow the order of the enumerators.
std::size_t match_variant(std::string_view text, std::span<const std::string_view> texts) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i] == text) return i;
    }
    fail(text::fill("unknown variant `{}`, expected {}", {text, name_list(texts)}));
}

}  // namespace

// Both `"high"` and `{"high": null}` give index 1 for Assurance. The name is checked before the
// content, so an unknown name is reported even if its value is also wrong.
std::size_t read_variant(const json& value, std::span<const std::string_view> texts) {
    if (value.is_string()) return match_variant(value.get_ref<const std::string&>(), texts);
    if (!value.is_object()) invalid_type(value, "string or map");
    const auto& entries = value.get_ref<const json::object_t&>();
    if (entries.size() != 1) fail("invalid value: map, expected map with a single key");
    const auto& [key, content] = *entries.begin();
    const std::size_t variant = match_variant(key, texts);
    // Variants carry no content, so the single key's value must be null.
    if (!content.is_null()) {
        // The error is thrown and caught on the spot so that the variant's key gets into its path:
        // `{"low": 1}` reports "invalid type: integer `1`, expected unit" under `low`.
        try {
            invalid_type(content, "unit");
        } catch (ReadError& e) {
            e.prepend_key(key);
            throw;
        }
    }
    return variant;
}

// The pointer must refer to an object of the very type that `desc` describes, since the field
// readers write through it without type information. When a read throws, fields handled earlier
// have already been changed, so the record should be dropped.
void read_record(const json& value, const RecordDesc& desc, void* record) {
    const auto fields = desc.fields;
    if (value.is_object()) {
        std::vector<bool> given(fields.size(), false);
        for (const auto& [key, entry] : value.get_ref<const json::object_t&>()) {
            std::size_t i = 0;
            while (i < fields.size() && fields[i].name != key) ++i;
            // An unknown key stops the read at once, ahead of the check for missing fields. Its
            // own name is put in the path too.
            if (i == fields.size()) {
                ReadError e(text::fill("unknown field `{}`, expected {}", {key, field_names(desc)}));
                e.prepend_key(key);
                throw e;
            }
            // An object holds each key once; kept for inputs that might not.
            if (given[i]) fail(text::fill("duplicate field `{}`", {key}));
            try {
                fields[i].read(entry, record);
            } catch (ReadError& e) {
                e.prepend_key(key);
                throw;
            }
            given[i] = true;
        }
        // Goes through the table in declared order, so a Window without `days` and `to` reports
        // `days`.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].required && !given[i]) fail(text::fill("missing field `{}`", {fields[i].name}));
        }
        return;
    }
    if (value.is_array()) {
        const std::size_t length = value.size();
        // Loops over the fields rather than the elements, so that fields past the end of the array
        // are still checked for being required.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i >= length) {
                // The number reported is the position of the missing field: a Journey array of
                // three elements skips its optional fields and fails at `script` with length 6.
                if (fields[i].required) invalid_length(i, struct_text(desc));
                // Goes on instead of stopping, because a required field may follow optional ones.
                continue;
            }
            try {
                fields[i].read(value[i], record);
            } catch (ReadError& e) {
                e.prepend_index(i);
                throw;
            }
        }
        // Surplus elements are refused only after the known fields were read, so a bad element
        // among those is reported first.
        if (length > fields.size()) invalid_length(length, "fewer elements in array");
        return;
    }
    invalid_type(value, "struct " + std::string(desc.name));
}

}  // namespace cv_spec::objects::read
