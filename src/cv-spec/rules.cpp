/*
 * Builds the PromQL text of an alert by joining strings, and checks expressions by running the
 * parser over them. The rule sets the alert's condition against the series that mark where a use
 * is applied, matched on the base labels, and swaps each parameter reference for the series
 * holding that parameter's value. The builder leans on the reference scanner giving one name per
 * reference, in text order. Building reports no fault in the expression; that takes a separate
 * check.
 */
#include "cv-spec/rules.hpp"

#include <algorithm>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"
#include "cv-spec/bodies.hpp"
#include "cv-spec/promql.hpp"
#include "cv-spec/template.hpp"

namespace cv_spec::rules {
namespace {

constexpr std::string_view series_prefix = "corvane_use";
constexpr std::string_view param_marker = "$param.";
constexpr std::string_view window_marker = "$window";

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The search resumes behind each inserted text, so a `to` that holds `from` cannot loop; `from`
// must not be empty.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
    return text;
}

// max by (labels) (max_over_time(corvane_use_<field>{selector}[window]))
std::string marker_series(std::string_view labels, std::string_view field, std::string_view selector,
                          std::string_view window) {
    std::string out = "max by (";
    out += labels;
    out += ") (max_over_time(";
    out += series_prefix;
    out += "_";
    out += field;
    out += selector;
    out += "[";
    out += window;
    out += "]))";
    return out;
}

}  // namespace

std::string alert_rule(std::string_view name, std::string_view version, const RuleTemplate& tmpl,
                       const RuleAlert& alert, const std::vector<std::string>& extra_labels) {
    std::vector<std::string> base{"host"};
    if (tmpl.use_tag) base.push_back(*tmpl.use_tag);
    for (const std::optional<std::string>& tag : tmpl.for_each_tags) {
        if (tag) {
            // Only the first tag that is set joins the base: none, disk, port gives disk.
            base.push_back(*tag);
            break;
        }
    }
    std::vector<std::string> extra;
    // PromQL refuses a label that stands in both on (...) and group_left (...), so extras already
    // in the base are dropped.
    for (const std::string& l : extra_labels)
        if (std::find(base.begin(), base.end(), l) == base.end()) extra.push_back(l);
    std::vector<std::string> all = base;
    all.insert(all.end(), extra.begin(), extra.end());

    const std::string b = cv_core::text::join(base, ", ");
    const std::string a = cv_core::text::join(all, ", ");
    const std::string x = cv_core::text::join(extra, ", ");
    const std::string& w = alert.window;
    const std::string s = "{template=" + quote_string(name) + ",template_version=" + quote_string(version) + "}";

    // Where the use is applied; with extra labels, only the series of the
    // most recently seen extra label values of each base group count.
    std::string applied = marker_series(a, "applied", s, w);
    if (!extra.empty()) {
        // The group_left below needs one series per base group on its right side, and extra labels
        // can split a group into several. topk 1 over the latest sample time keeps one of them.
        // timestamp() is no plain selector, hence the subquery form with ":".
        applied = "(" + applied + "\nand on (" + a + ") topk by (" + b + ") (1, max by (" + a +
                  ") (max_over_time(timestamp(" + std::string(series_prefix) + "_applied" + s + ")[" + w +
                  ":]))))";
    }

    // Holds for each applied use whose base group had no sample of the selector within the window.
    // The selector goes in as written, with no markers replaced.
    if (alert.absent) return applied + "\nunless on (" + b + ") max_over_time(" + *alert.absent + "[" + w + "])";

    std::string e = replace_all(alert.expr.value_or(""), window_marker, w);
    // Each reference becomes its parameter's series, matched on the base
    // labels. The search goes on after each inserted text, so that only
    // references of the expression itself are replaced.
    std::size_t from = 0;
    // param_names returns its own copies, so e can change inside the loop. The next reference is
    // the first marker at or after `from`, so $param.max cannot hit a later $param.max_age by
    // mistake.
    for (const std::string& param : param_names(e)) {
        const std::string ref = std::string(param_marker) + param;
        const std::size_t pos = e.find(ref, from);
        if (pos == std::string::npos) break;
        const std::string series = "on (" + b + ") group_left () " + marker_series(b, template_::snake_case(param), s, w);
        e.replace(pos, ref.size(), series);
        from = pos + series.size();
    }
    return "(" + std::string(cv_core::text::trim(e)) + ")\n* on (" + b + ") group_left (" + x + ")\n" + applied;
}

// The iteration order of tmpl.instances decides which forEach tag joins the base labels.
std::string alert_rule(std::string_view name, std::string_view version, const objects::Template& tmpl,
                       const objects::Alert& alert, const std::vector<std::string>& extra_labels) {
    RuleTemplate view{tmpl.use_tag, {}};
    for (const auto& [key, instance] : tmpl.instances) {
        view.for_each_tags.push_back(instance.for_each ? instance.for_each->tag : std::nullopt);
    }
    return alert_rule(name, version, view, RuleAlert{alert.window, alert.expr, alert.absent}, extra_labels);
}

// Repeats are kept: $param.a + $param.b + $param.a gives a, b, a. alert_rule counts on one name
// per reference to replace them all.
std::vector<std::string> param_names(std::string_view expr) {
    std::vector<std::string> names;
    std::size_t pos = 0;
    while ((pos = expr.find(param_marker, pos)) != std::string_view::npos) {
        pos += param_marker.size();
        std::size_t end = pos;
        while (end < expr.size() && is_name_char(expr[end])) ++end;
        names.emplace_back(expr.substr(pos, end - pos));
    }
    return names;
}

// Only cv_core::Error becomes a message; other exceptions pass through.
std::optional<std::string> check_expr(std::string_view text) {
    try {
        promql::parse(text);
        return std::nullopt;
    } catch (const cv_core::Error& e) {
        return e.message();
    }
}

std::string quote_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else out.push_back(c);
    }
    out += "\"";
    return out;
}

}  // namespace cv_spec::rules
