#include "va-deveziru/views/preview.hpp"

#include <cstdint>

#include <nlohmann/json.hpp>

#include "cv-core/text.hpp"
#include "cv-spec/explain.hpp"
#include "va-deveziru/cmds/helpers.hpp"
#include "va-deveziru/cmds/preview.hpp"
#include "va-deveziru/cmds/workcopy.hpp"
#include "va-deveziru/output/pieces.hpp"

namespace va_deveziru::render {

using nlohmann::json;
using output::member;

namespace {

std::int64_t checked_count(const json& checked, std::string_view key) {
    return output::int64_of(member(checked, key)).value_or(0);
}

}  // namespace

void validation_report(const output::Streams& s, const json& reply, const std::set<std::string>& selection,
                       bool passed) {
    if (s.json) {
        output::print_json(s, reply);
        return;
    }
    std::string text;
    std::int64_t other_errors = 0;
    for (const cv_spec::Diagnostic& d : cmds::json_array_items(member(reply, "diagnostics"))) {
        if (!selection.empty() && d.file && !path_selected(*d.file, selection)) {
            if (d.severity == cv_spec::Severity::Error) ++other_errors;
            continue;
        }
        text += output::sanitize(cmds::diagnostic_line(d));
        text += '\n';
    }
    const json& checked = member(reply, "checked");
    std::string versions;
    for (const std::string& version : string_items(member(checked, "agent_versions"))) {
        if (!versions.empty()) versions += ", ";
        versions += version;
    }
    text += cv_core::text::fill("{}: {} file(s) changed, {} artifact(s) rendered",
                                {passed ? "ok" : "failed", std::to_string(checked_count(checked, "files")),
                                 std::to_string(checked_count(checked, "artifacts"))});
    if (!versions.empty()) text += " for " + output::sanitize(versions);
    if (other_errors > 0) text += "; " + std::to_string(other_errors) + " error(s) in other files";
    text += '\n';
    output::write_out(s, text);
}

void explain_view(const output::Streams& s, const json& reply) {
    if (s.json) {
        output::print_json(s, reply);
        return;
    }
    output::write_out(s, output::sanitize(cv_spec::explain::format_explain(preview::explain_entries(reply))));
}

void impact_view(const output::Streams& s, const json& reply, const std::vector<std::string>& by) {
    if (s.json) {
        output::print_json(s, reply);
        return;
    }
    output::write_out(s, preview::impact_text(reply, by));
}

}  // namespace va_deveziru::render
