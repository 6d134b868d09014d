#include "va-deveziru/views/preview.hpp"

#include <cstdint>

#include <nlohmann/json.hpp>

#include "cv-core/text.hpp"
#include "cv-spec/explain.hpp"
#include "va-deveziru/output/pieces.hpp"

namespace va_deveziru::preview {

using nlohmann::json;
using output::member;

namespace {

// The member `name` as a text, else null.
const std::string* text_of(const json& value, std::string_view name) {
    const json& m = member(value, name);
    return m.is_string() ? &m.get_ref<const std::string&>() : nullptr;
}

std::optional<std::string> explain_text(const json& value, std::string_view name) {
    if (const std::string* text = text_of(value, name)) return *text;
    return std::nullopt;
}

// A copy of the member unless it is missing or null.
std::optional<json> explain_value(const json& value, std::string_view name) {
    const json& m = member(value, name);
    if (m.is_null()) return std::nullopt;
    return m;
}

}  // namespace

cv_spec::explain::ExplainSource explain_source(const json& source) {
    cv_spec::explain::ExplainSource out;
    if (const std::string* file = text_of(source, "file")) out.file = *file;
    out.template_file = explain_text(source, "template_file");
    out.use = explain_text(source, "use");
    out.target_sets = render::string_items(member(source, "target_sets"));
    out.precedence = output::int64_of(member(source, "precedence"));
    out.directive = explain_text(source, "directive");
    if (out.directive == "set" || out.directive == "absent") out.directive.reset();
    out.value = explain_value(source, "value");
    return out;
}

std::vector<cv_spec::explain::ExplainEntry> explain_entries(const json& reply) {
    std::vector<cv_spec::explain::ExplainEntry> entries;
    const json& list = member(reply, "entries");
    if (!list.is_array()) return entries;
    for (const json& element : list) {
        cv_spec::explain::ExplainEntry entry;
        if (const std::string* path = text_of(element, "path")) entry.path = *path;
        entry.value = explain_value(element, "value");
        if (const json& winner = member(element, "winner"); !winner.is_null())
            entry.sources.push_back(explain_source(winner));
        if (const json& overridden = member(element, "overridden"); overridden.is_array()) {
            for (const json& source : overridden) entry.sources.push_back(explain_source(source));
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

namespace {

constexpr std::pair<std::string_view, std::string_view> impact_summary_labels[] = {
    {"agents_changed", "agents changed"},
    {"agents_render_error", "render errors"},
    {"distinct_artifacts", "distinct artifacts"},
    {"by_kind", "by kind"},
};

}  // namespace

const std::array<std::string_view, 4> impact_summary_members{"agents_changed", "agents_render_error",
                                                             "distinct_artifacts", "by_kind"};

std::string impact_summary(const json& report) {
    std::vector<output::Pair> pairs;
    for (const auto& [key, label] : impact_summary_labels) {
        if (const json& value = member(report, key); !value.is_null())
            pairs.emplace_back(std::string(label), output::value_text(value));
    }
    return output::kv_block(pairs);
}

std::vector<std::string> impact_keys(const json& first_group, const std::vector<std::string>& by) {
    std::vector<std::string> keys = by;
    if (keys.empty()) {
        if (const json& first = member(first_group, "key"); first.is_object()) {
            for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
        }
    }
    return keys;
}

std::string impact_requirement_line(const json& requirement) {
    std::string line = "  ";
    if (const std::string* rule = text_of(requirement, "rule")) line += *rule;
    if (const std::string* team = text_of(requirement, "team")) line += " team " + *team;
    if (member(requirement, "four_eyes") == true) line += ", four eyes";
    if (member(requirement, "satisfied") == true) line += " (satisfied)";
    line += ": ";
    if (const std::string* reason = text_of(requirement, "reason")) line += *reason;
    return output::sanitize(line);
}

std::string impact_text(const json& report, const std::vector<std::string>& by) {
    std::string text = impact_summary(report);

    if (const json& groups = member(report, "groups"); groups.is_array() && !groups.empty()) {
        const std::vector<std::string> keys = impact_keys(groups.front(), by);
        std::vector<std::string> headers;
        for (const std::string& key : keys) headers.push_back(cv_core::text::to_upper(key));
        headers.emplace_back("AGENTS");
        text += "\n";
        text += output::table(headers, render::counts_json(groups, keys));
    }

    if (const json& requirements = member(report, "requirements");
        requirements.is_array() && !requirements.empty()) {
        text += "\nrequirements:\n";
        for (const json& requirement : requirements) text += impact_requirement_line(requirement) + "\n";
    }
    return text;
}

}  // namespace va_deveziru::preview

namespace va_deveziru::render {

using nlohmann::json;
using output::member;

namespace {

std::int64_t checked_count(const json& checked, std::string_view key) {
    return output::int64_of(member(checked, key)).value_or(0);
}

}  // namespace

void validation_report(const output::Streams& s, const json& reply, const std::function<bool(std::string_view path)>& selected, bool passed) {
    if (s.json) {
        output::print_json(s, reply);
        return;
    }
    std::string text;
    std::int64_t other_errors = 0;
    for (const cv_spec::Diagnostic& d : json_array_items(member(reply, "diagnostics"))) {
        if (d.file && !selected(*d.file)) {
            if (d.severity == cv_spec::Severity::Error) ++other_errors;
            continue;
        }
        text += output::sanitize(diagnostic_line(d));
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
