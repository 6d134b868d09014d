/*
 * Writes a locator as JavaScript object text by visiting the form its variant holds. Forms with
 * optional fields go through a writer that skips the absent ones, and forms with one required
 * string go through a simpler one. Both append to the caller's string and leave what it already
 * holds untouched.
 */
#include "di-rivuvid/api.hpp"

#include <initializer_list>
#include <string_view>
#include <utility>

#include "cv-core/json.hpp"

namespace di_rivuvid::api {
namespace {

using Part = std::pair<std::string_view, const std::optional<std::string>*>;

// "{ " and the present parts "key: \"value\"" joined with ", ", then " }";
// no part at all leaves the two blanks side by side.
void write_parts(std::string& out, std::initializer_list<Part> parts) {
    out += "{ ";
    bool first = true;
    for (const auto& [key, value] : parts) {
        // Absent and empty differ: a Role with no role and an empty name gives "{ name: "" }".
        if (!value->has_value()) continue;
        // The comma goes before each part but the first one written, so a skipped leading field
        // leaves no stray separator.
        if (!first) out += ", ";
        first = false;
        out += key;
        out += ": ";
        cv_core::json::append_quoted(out, **value);
    }
    out += " }";
}

void write_one(std::string& out, std::string_view key, const std::string& value) {
    out += "{ ";
    out += key;
    out += ": ";
    cv_core::json::append_quoted(out, value);
    out += " }";
}

}  // namespace

void Locator::fmt(std::string& out) const {
    struct Visitor {
        std::string& out;
        void operator()(const Role& l) const { write_parts(out, {{"role", &l.role}, {"name", &l.name}}); }
        void operator()(const Text& l) const { write_one(out, "text", l.text); }
        void operator()(const Css& l) const { write_one(out, "css", l.selector); }
        void operator()(const XPath& l) const { write_one(out, "xpath", l.expression); }
        void operator()(const Pierce& l) const { write_one(out, "pierce", l.selector); }
        void operator()(const DesktopElement& l) const {
            write_parts(out, {{"role", &l.role},
                              {"name", &l.name},
                              {"text", &l.text},
                              {"automationId", &l.automation_id},
                              {"className", &l.class_name},
                              {"ocr", &l.ocr},
                              {"window", &l.window}});
        }
    };
    // std::visit needs an overload for each alternative, so a form added to the variant does not
    // compile until the visitor handles it.
    std::visit(Visitor{out}, form_);
}

std::string Locator::text() const {
    std::string out;
    fmt(out);
    return out;
}

}  // namespace di_rivuvid::api
