#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The Prometheus rule of a template alert. A template reaches a host through
// uses in layers, and one host may carry several uses of the same template,
// told apart by the template's use tag. Each use is marked on the host by
// series named corvane_use_applied and, for every alert parameter,
// corvane_use_<parameter in snake case> carrying the parameter's value; the
// rule joins the alert's condition with those series, so that it fires per
// use with the use's own parameter values.
namespace cv_spec::objects {
struct Template;
struct Alert;
}  // namespace cv_spec::objects

namespace cv_spec::rules {

// What the rule reads of the template.
struct RuleTemplate {
    std::optional<std::string> use_tag;
    // The forEach tag of each instance, in instance key order; none for an
    // instance without forEach or whose forEach has no tag.
    std::vector<std::optional<std::string>> for_each_tags;
};

// What the rule reads of one alert.
struct RuleAlert {
    std::string window;  // a duration text, put into the rule as written
    std::optional<std::string> expr;
    std::optional<std::string> absent;  // wins over expr when both are set
};

// The rule text of an alert for the template `name` at `version`, grouped
// by the base labels (host, the use tag, the first forEach tag) and the
// caller's extra labels. Validates nothing: a text that is no valid PromQL
// is found by check_expr.
std::string alert_rule(std::string_view name, std::string_view version, const RuleTemplate& tmpl,
                       const RuleAlert& alert, const std::vector<std::string>& extra_labels);

// The same rule for a Template and one of its alerts as they were read.
std::string alert_rule(std::string_view name, std::string_view version, const objects::Template& tmpl,
                       const objects::Alert& alert, const std::vector<std::string>& extra_labels);

// The parameter names an expression refers to, one per "$param." in the
// text, in order: the longest run of ASCII letters, digits and "_" after
// it, possibly empty.
std::vector<std::string> param_names(std::string_view expr);

// None when `text` is a valid PromQL expression, else the parser's message.
std::optional<std::string> check_expr(std::string_view text);

// `text` as a PromQL string literal between double quotes, with
// backslashes and double quotes escaped.
std::string quote_string(std::string_view text);

}  // namespace cv_spec::rules
