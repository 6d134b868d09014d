#include "cv-spec/explain.hpp"

#include "cv-core/text.hpp"
#include "cv-spec/canonical.hpp"

namespace cv_spec::explain {

namespace {

std::string label(const ExplainSource& source) {
    using cv_core::text::fill;
    if (!source.template_file || !source.use) return source.file;
    if (source.target_sets.empty()) {
        return fill("{} via {} (use {})", {*source.template_file, source.file, *source.use});
    }
    return fill("{} via {} (use {}, reading {})",
                {*source.template_file, source.file, *source.use, cv_core::text::join(source.target_sets, ", ")});
}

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

std::string format_explain(const std::vector<ExplainEntry>& entries) {
    std::string out;
    for (const ExplainEntry& entry : entries) {
        out += entry.path;
        out += " = ";
        out += entry.value ? canonical::write_value(*entry.value) : "(removed)";
        out += '\n';
        for (const ExplainSource& source : entry.sources) {
            out += "  \u2190 ";
            out += label(source);
            out += origin(source);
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
