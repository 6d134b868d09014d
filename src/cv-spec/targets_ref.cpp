/*
 * Reads a JSON value into a target-set reference, and the format text inside it into segments.
 * parse_target_ref settles first whether the value is a reference at all, then checks the keys,
 * the set name, the conditions and the format in that order and returns at the first fault.
 * Results travel as variants, so a caller tells the cases apart by type, and the faults found here
 * come back as values, not as exceptions.
 */
#include "cv-spec/targets_ref.hpp"

#include "cv-core/text.hpp"
#include "cv-core/types.hpp"

#include <nlohmann/json.hpp>

#include <optional>

namespace cv_spec::targets {

using nlohmann::json;

namespace {

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

TargetRefError format_error(std::string_view format, std::string_view rest) {
    return {"format " + cv_core::text::quoted(format) + std::string(rest)};
}

// A `where` value: a literal text or { label = "<key>" }.
std::optional<WhereCondition> read_condition(const std::string& attribute, const json& value) {
    if (value.is_string()) {
        return WhereCondition{attribute, WhereCondition::Kind::literal, value.get<std::string>()};
    }
    // The size test refuses a second key beside label, so an extra key is reported and not
    // silently dropped.
    if (value.is_object() && value.size() == 1) {
        const auto label = value.find("label");
        if (label != value.end() && label->is_string()) {
            return WhereCondition{attribute, WhereCondition::Kind::label, label->get<std::string>()};
        }
    }
    return std::nullopt;
}

}  // namespace

bool is_field_name(std::string_view name) {
    if (name.empty() || name.size() > 63 || !is_lower(name.front())) return false;
    for (char c : name) {
        if (!is_lower(c) && !is_digit(c) && c != '_') return false;
    }
    return true;
}

FormatResult parse_format_fields(std::string_view format) {
    std::vector<FormatSegment> segments;
    std::string literal;
    bool has_field = false;
    // Braces are ASCII, so walking bytes never splits a character that matters.
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        // True for any repeated character, but read only in the brace branches. Testing for the
        // pair first makes "{{{a}}}" come out as the literal "{", the field a and the literal "}".
        const bool doubled = i + 1 < format.size() && format[i + 1] == c;
        if (c == '{' && doubled) {
            literal += '{';
            ++i;
        } else if (c == '{') {
            const std::size_t close = format.find('}', i + 1);
            if (close == std::string_view::npos) return format_error(format, ": unterminated {");
            const std::string_view name = format.substr(i + 1, close - i - 1);
            if (!is_field_name(name)) return format_error(format, ": {" + std::string(name) + "} is not a field");
            // The text gathered so far goes in before the field to keep the order. The clear()
            // below is needed because a moved-from string has no specified content.
            if (!literal.empty()) segments.push_back({FormatSegment::Kind::literal, std::move(literal)});
            literal.clear();
            segments.push_back({FormatSegment::Kind::field, std::string(name)});
            has_field = true;
            // Jumps to the closing brace, and the loop's own step then moves past it. In
            // "{address}:53" i goes from 0 to 8, and the next literal starts at 9.
            i = close;
        } else if (c == '}' && doubled) {
            literal += '}';
            ++i;
        } else if (c == '}') {
            return format_error(format, ": a single } (write }})");
        } else {
            literal += c;
        }
    }
    if (!literal.empty()) segments.push_back({FormatSegment::Kind::literal, std::move(literal)});
    if (!has_field) return format_error(format, " names no field");
    return segments;
}

TargetRefResult parse_target_ref(const json& value) {
    // Past this test the table has the key targets, so a later fault is a TargetRefError and no
    // longer NotATargetRef.
    if (!value.is_object() || !value.contains("targets")) return NotATargetRef{};

    // Object keys come in byte order, so the first unknown key is the least.
    for (const auto& [key, inner] : value.items()) {
        if (key != "targets" && key != "where" && key != "format") {
            return TargetRefError{"unknown key " + cv_core::text::quoted(key) + " (targets, where, format)"};
        }
    }

    TargetRef ref;
    const json& targets = value.at("targets");
    if (!targets.is_string() || !cv_core::types::is_valid_name(cv_core::SpecKind::Targets, targets.get<std::string>())) {
        return TargetRefError{"targets names a target set"};
    }
    ref.targets = targets.get<std::string>();

    if (const auto where = value.find("where"); where != value.end()) {
        if (!where->is_object()) return TargetRefError{"where is a table of attribute = value"};
        for (const auto& [attribute, condition] : where->items()) {
            auto read = read_condition(attribute, condition);
            if (!read) return TargetRefError{"where." + attribute + " is a string or { label = \"<key>\" }"};
            ref.where.push_back(std::move(*read));
        }
    }

    // The default runs through the same parser as a given text, so ref.format is filled the same
    // way in both cases.
    std::string format = "{address}";
    if (const auto given = value.find("format"); given != value.end()) {
        if (!given->is_string()) return TargetRefError{"format is a string"};
        format = given->get<std::string>();
    }
    auto segments = parse_format_fields(format);
    if (auto* error = std::get_if<TargetRefError>(&segments)) return std::move(*error);
    ref.format = std::move(std::get<std::vector<FormatSegment>>(segments));
    return ref;
}

}  // namespace cv_spec::targets
