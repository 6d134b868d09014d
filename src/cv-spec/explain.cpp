/*
 * Renders explain entries as text for people by appending to one string. format_explain writes a
 * key's line, then for each source source_head, its target sets and source_tail, the order that
 * any other writer of these pieces has to keep. names_target_sets decides alike whether the
 * parenthesis is opened, filled and closed.
 */
#include "cv-spec/explain.hpp"

#include "cv-core/text.hpp"
#include "cv-spec/canonical.hpp"

namespace cv_spec::explain {

namespace {

// A precedence marks a layer, its absence a route: precedence 50 alone gives "  (50)", a directive
// d alone gives "  (route, d)".
std::string origin(const ExplainSource& source) {
    using cv_core::text::fill;
    if (source.precedence) {
        std::string precedence = std::to_string(*source.precedence);
        if (source.directive) return fill("  ({}, {})", {precedence, *source.directive});
        return fill("  ({})", {precedence});
    }
    if (source.directive) return fill("  (route, {})", {*source.directive});
    return "  (route)";
}

}  // namespace

bool names_target_sets(const ExplainSource& source) { return source.template_file && source.use; }

std::string source_head(const ExplainSource& source) {
    if (!names_target_sets(source)) return "  \u2190 " + source.file;
    // The parenthesis stays open for the target sets, and source_tail closes it: use u with sets a
    // and b ends as "(use u, reading a, b)".
    return cv_core::text::fill("  \u2190 {} via {} (use {}", {*source.template_file, source.file, *source.use});
}

std::string_view target_set_separator(bool first) { return first ? ", reading " : ", "; }

std::string source_tail(const ExplainSource& source) {
    return (names_target_sets(source) ? ")" : "") + origin(source);
}

std::string format_explain(const std::vector<ExplainEntry>& entries) {
    std::string out;
    for (const ExplainEntry& entry : entries) {
        out += entry.path;
        out += " = ";
        out += entry.value ? canonical::write_value(*entry.value) : "(removed)";
        out += '\n';
        for (const ExplainSource& source : entry.sources) {
            out += source_head(source);
            if (names_target_sets(source)) {
                for (std::size_t i = 0; i < source.target_sets.size(); ++i) {
                    out += target_set_separator(i == 0);
                    out += source.target_sets[i];
                }
            }
            out += source_tail(source);
            if (source.value) {
                out += ' ';
                out += canonical::write_value(*source.value);
            }
            out += '\n';
        }
    }
    return out;
}

}  // namespace cv_spec::explain
