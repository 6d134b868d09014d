#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Target-set references: a use of a template may give a parameter, instead
// of a plain value, a table that names a target set, narrows its targets by
// their attributes and says how each target is written out:
//
//   servers = { targets = "dns-servers", where = { site = "ams", zone = { label = "zone" } },
//               format = "{address}:53" }
//
// The client reads only the shape, so that a malformed reference is refused
// before it is submitted; the server turns references into targets.
namespace cv_spec::targets {

// One condition of `where`: the attribute must equal a literal text, or the
// value of a label of the host the configuration is rendered for.
struct WhereCondition {
    enum class Kind { literal, label };

    std::string attribute;
    Kind kind = Kind::literal;
    std::string text;  // the literal, or the label key

    bool operator==(const WhereCondition&) const = default;
};

// A piece of a format text: literal text ("{{" and "}}" already undone) or
// the name of an attribute to fill in.
struct FormatSegment {
    enum class Kind { literal, field };

    Kind kind = Kind::literal;
    std::string text;

    bool operator==(const FormatSegment&) const = default;
};

struct TargetRef {
    std::string targets;                // the target set's name
    std::vector<WhereCondition> where;  // in attribute order
    std::vector<FormatSegment> format;  // "{address}" when none was given

    bool operator==(const TargetRef&) const = default;
};

// A value that is no reference at all: nothing to report.
struct NotATargetRef {
    bool operator==(const NotATargetRef&) const = default;
};

struct TargetRefError {
    std::string message;
    bool operator==(const TargetRefError&) const = default;
};

using TargetRefResult = std::variant<NotATargetRef, TargetRef, TargetRefError>;

// Reads a `with` value. Only a table with the key `targets` is a reference;
// anything else (a table with `where` alone, say) is NotATargetRef. A
// reference gives its first fault as TargetRefError.
TargetRefResult parse_target_ref(const nlohmann::json& value);

// An attribute name as format fields, attributes and pushed columns write
// it: 1 to 63 bytes of [a-z0-9_], the first a lower-case letter.
bool is_field_name(std::string_view name);

using FormatResult = std::variant<std::vector<FormatSegment>, TargetRefError>;

// Reads a format text: literal text with attribute names in braces, "{{"
// and "}}" for literal braces. It must name at least one field.
FormatResult parse_format_fields(std::string_view format);

}  // namespace cv_spec::targets
