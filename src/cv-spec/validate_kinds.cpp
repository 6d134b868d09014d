/*
 * Judges bodies whose rules are mostly about single values: durations that must parse and stay in
 * bounds, ratios, names, label keys and URLs. The four functions at the end are called from
 * `validate`, and `check_settings` goes on to the `check` overload for the type its variant holds.
 * Durations stay text in the objects, and each rule parses them through a helper that turns a
 * parse error into an empty result. A rule that finds a fault adds a finding and the next rule
 * still runs.
 */
#include "cv-spec/validate_kinds.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <set>

#include "cv-core/duration.hpp"
#include "cv-core/error.hpp"
#include "cv-core/selector.hpp"
#include "cv-core/text.hpp"
#include "cv-core/types.hpp"

namespace cv_spec::file {
namespace {

using cv_core::text::fill;
namespace text = cv_core::text;
using std::chrono::nanoseconds;

// 256 * 1024, counted in bytes and not in characters; a script of exactly this size passes.
constexpr std::size_t max_script_bytes = 262144;
constexpr std::int64_t max_journey_timeout_seconds = 60;
constexpr std::int64_t min_telemetry_seconds = 15;
constexpr std::int64_t max_telemetry_seconds = 300;
constexpr std::int64_t one_day_seconds = 86400;

// Turns the parser's cv_core::Error into an empty result, so that callers can report bad text as a
// finding. Other exceptions still pass through.
std::optional<nanoseconds> parse_duration(std::string_view duration_text) {
    try {
        return cv_core::duration::parse(duration_text);
    } catch (const cv_core::Error&) {
        return std::nullopt;
    }
}

// Seconds without their fraction: 60.9s counts as 60.
std::int64_t whole_seconds(nanoseconds span) { return std::chrono::duration_cast<std::chrono::seconds>(span).count(); }

// The names of Secret documents: [A-Za-z0-9_]+.
bool is_secret_name(std::string_view name) {
    // The same test check_metadata makes on a Secret's own name. It judges the form alone, not
    // whether such a Secret exists.
    return cv_core::types::is_valid_name(cv_core::SpecKind::Secret, name);
}

// Prometheus label names; "__" starts the names Prometheus keeps for itself.
bool is_label_name(std::string_view name) {
    if (name.empty()) return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!letter(name[0])) return false;
    for (char c : name.substr(1)) {
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    }
    // One leading underscore is allowed: "_a" passes, "__a" and "__" do not.
    return !(name.size() >= 2 && name.starts_with("__"));
}

// One optional duration field of a settings object and where it is written.
struct DurationField {
    // A reference, so the settings object must outlive this entry.
    const std::optional<std::string>& value;
    const char* key_path;
};

// An unset field passes and a set one need only parse; bounds are left to the overloads that have
// them.
void check_durations(std::initializer_list<DurationField> fields, Findings& findings) {
    for (const auto& field : fields) {
        if (field.value && !parse_duration(*field.value)) {
            findings.add("spec.invalid_duration", fill("invalid duration {}", {text::quoted(*field.value)}), field.key_path);
        }
    }
}

void check_render_level(const std::optional<std::uint32_t>& level, Findings& findings) {
    // An empty optional never equals 0u, so an unset level passes without a test of its own.
    if (level == 0u) findings.add("settings.render_level", "renderLevel starts at 1", "spec.renderLevel");
}

// A missing heartbeat table counts as a missing interval.
template <class Heartbeat>
const std::optional<std::string>& interval_of(const std::optional<Heartbeat>& table) {
    // Static, so that the returned reference outlives the call when the table is missing.
    static const std::optional<std::string> none;
    return table ? table->interval : none;
}

void check(const objects::TelegrafSettings& settings, Findings& findings) {
    check_durations({{settings.watch_interval, "spec.watchInterval"},
                     {interval_of(settings.heartbeat), "spec.heartbeat.interval"}},
                    findings);
    check_render_level(settings.render_level, findings);
}

void check(const objects::ElasticSettings& settings, Findings& findings) {
    check_durations({{settings.poll_timeout, "spec.pollTimeout"}}, findings);
    // Agents download upgrade packages from here: never over plain http.
    if (settings.upgrade_source_uri && !settings.upgrade_source_uri->starts_with("https://")) {
        findings.add("settings.upgrade_source",
                     fill("upgradeSourceUri {} is not an https:// URL", {text::quoted(*settings.upgrade_source_uri)}),
                     "spec.upgradeSourceUri");
    }
    check_render_level(settings.render_level, findings);
}

void check(const objects::VectorSettings& settings, Findings& findings) {
    // Text that does not parse gets its finding here, so telemetry is left out of the
    // check_durations list below; adding it there would report the fault twice.
    if (const auto& interval = interval_of(settings.telemetry)) {
        const auto span = parse_duration(*interval);
        // The remainder test catches what whole_seconds drops: 15.5s is 15,500,000,000 ns and
        // leaves 500,000,000, so it fails although its 15 whole seconds are in range. `span` is
        // tested first because it guards the dereferences.
        const bool ok = span && span->count() % 1'000'000'000 == 0 && whole_seconds(*span) >= min_telemetry_seconds &&
                        whole_seconds(*span) <= max_telemetry_seconds;
        if (!ok) {
            findings.add("vector.telemetry_interval", "telemetry.interval must be whole seconds from 15s to 5m",
                         "spec.telemetry.interval");
        }
    }
    check_durations({{settings.poll_interval, "spec.pollInterval"},
                     {interval_of(settings.heartbeat), "spec.heartbeat.interval"}},
                    findings);
    check_render_level(settings.render_level, findings);
}

void check(const objects::LogstashSettings& settings, Findings& findings) {
    check_durations({{settings.poll_interval, "spec.pollInterval"},
                     {interval_of(settings.heartbeat), "spec.heartbeat.interval"}},
                    findings);
    check_render_level(settings.render_level, findings);
}

void check(const objects::JourneySettings& settings, Findings& findings) {
    check_render_level(settings.render_level, findings);
}

void check(const objects::RetentionSettings& settings, Findings& findings) {
    check_durations({{settings.status_events, "spec.statusEvents"},
                     {settings.agent_logs, "spec.agentLogs"},
                     {settings.secret_deliveries, "spec.secretDeliveries"},
                     {settings.artifacts_unreferenced, "spec.artifactsUnreferenced"},
                     {settings.silent_agents, "spec.silentAgents"},
                     {settings.diagnostics, "spec.diagnostics"}},
                    findings);
    if (settings.silent_agents) {
        const auto span = parse_duration(*settings.silent_agents);
        // Text that does not parse already has its finding from check_durations, so it is skipped
        // here. 23h is 82,800 seconds and is reported; exactly 86,400 passes.
        if (span && whole_seconds(*span) < one_day_seconds) {
            findings.add("settings.silent_agents",
                         fill("silentAgents {} is shorter than 1d", {text::quoted(*settings.silent_agents)}),
                         "spec.silentAgents");
        }
    }
}

// The visit in check_settings must compile for each type the variant holds, so a type without
// rules still needs an overload.
void check(const objects::AssistantSettings&, Findings&) {}

void check(const objects::AlertingSettings& settings, Findings& findings) {
    // Views into the labels' own strings. For "team", "env", "team" the set holds 2 against the
    // list's 3, which gives one finding however many repeats there are.
    const std::set<std::string_view> distinct(settings.labels.begin(), settings.labels.end());
    if (distinct.size() != settings.labels.size()) {
        findings.add("settings.alerting", "labels must be distinct", "spec.labels");
    }
    for (const auto* list : {&settings.labels, &settings.required_tags, &settings.required_any_tags,
                             &settings.forbidden_tags, &settings.forbidden_alert_labels}) {
        for (const auto& name : *list) {
            if (!is_label_name(name)) {
                // The loop does not know which list a name came from, so the path stops at "spec"
                // and the message carries the name.
                findings.add("settings.alerting", fill("{} is not a label name", {text::quoted(name)}), "spec");
            }
        }
    }
}

}  // namespace


void check_journey(const objects::Journey& journey, Findings& findings) {
    if (!parse_duration(journey.interval)) {
        findings.add("spec.invalid_duration", fill("invalid duration {}", {text::quoted(journey.interval)}), "spec.interval");
    }
    const auto timeout = parse_duration(journey.timeout);
    if (!timeout) {
        findings.add("spec.invalid_duration", fill("invalid duration {}", {text::quoted(journey.timeout)}), "spec.timeout");
    } else if (whole_seconds(*timeout) > max_journey_timeout_seconds) {
        findings.add("journey.timeout", "timeout is at most 60s", "spec.timeout");
    }
    if (journey.script.size() > max_script_bytes) {
        findings.add("journey.script_size", "script is larger than 256 KiB", "spec.script");
    }
    // Equal means both are set or neither is. Past this test exactly one is, so the last branch
    // may read browser without asking.
    if (journey.browser.has_value() == journey.desktop.has_value()) {
        findings.add("journey.target", "a journey has either browser or desktop", "spec");
    } else if (journey.desktop) {
        if (cv_core::text::trim(journey.desktop->app).empty()) {
            findings.add("journey.app", "desktop.app names the app to start", "spec.desktop.app");
        }
    } else {
        const std::string& url = journey.browser->start_url;
        // Plain http is allowed here, unlike for upgradeSourceUri.
        if (!url.starts_with("https://") && !url.starts_with("http://")) {
            findings.add("journey.start_url", "startUrl must be an http(s) URL", "spec.browser.startUrl");
        }
    }
    // The name and the reference are tested apart, so one entry can give two findings under the
    // same path.
    for (const auto& [name, secret] : journey.secrets) {
        const std::string key_path = "spec.secrets." + name;
        if (!is_secret_name(name)) {
            findings.add("journey.secret_name", fill("secret name {} must match [A-Za-z0-9_]+", {text::quoted(name)}),
                         key_path);
        }
        if (!is_secret_name(secret.secret_ref)) {
            findings.add("journey.secret_name", fill("secretRef {} is not a Secret name", {text::quoted(secret.secret_ref)}),
                         key_path);
        }
    }
}

void check_rollout_policy(const objects::RolloutPolicy& policy, Findings& findings) {
    if (policy.stages.empty()) {
        findings.add("rollout.no_stages", "a RolloutPolicy needs at least one stage", "spec.stages");
    }
    for (const auto& stage : policy.stages) {
        if (stage.bake_time && !parse_duration(*stage.bake_time)) {
            findings.add("spec.invalid_duration", fill("invalid bakeTime {}", {text::quoted(*stage.bake_time)}));
        }
    }
    const auto& guardrails = policy.guardrails;
    for (const auto& ratio :
         {guardrails.min_in_sync_ratio, guardrails.max_health_regression, guardrails.max_not_reporting}) {
        // Negated so that NaN is caught: comparisons with NaN are false, which makes the whole
        // condition true, while a test for below 0 or above 1 would let it through. 0 and 1
        // themselves pass, as does an unset ratio.
        if (ratio && !(*ratio >= 0.0 && *ratio <= 1.0)) {
            findings.add("rollout.guardrail_range", "guardrails are ratios between 0 and 1", "spec.guardrails");
        }
    }
}

void check_settings(const objects::SettingsBody& settings, Findings& findings) {
    std::visit([&](const auto& body) { check(body, findings); }, settings);
}

void check_placement(const objects::Placement& placement, Findings& findings) {
    // No key and several keys are both reported. The loop still tests what is there, so two bad
    // keys give three findings.
    if (placement.label.size() != 1) findings.add("placement.label", "label sets exactly one key", "spec.label");
    for (const auto& [key, value] : placement.label) {
        if (!is_label_key(key) || !cv_core::types::is_label_value(value)) {
            findings.add("placement.label", fill("invalid label {}", {text::quoted(key)}), "spec.label");
        }
    }
    if (placement.grace && !parse_duration(*placement.grace)) {
        findings.add("spec.invalid_duration", fill("invalid grace {}", {text::quoted(*placement.grace)}), "spec.grace");
    }
    // spread names a key without a value, so the key test is enough.
    if (placement.spread && !is_label_key(*placement.spread)) {
        findings.add("placement.spread", fill("invalid spread key {}", {text::quoted(*placement.spread)}), "spec.spread");
    }
}

}  // namespace cv_spec::file
