/*
 * Finds the faults of one template document and appends a Diagnostic for each, without throwing on
 * a bad one. One TemplateCheck holds the template, the path for the findings and two sets that
 * gather facts across parameters and across instances, so that clashes between them show. Each
 * pass covers one part of the document and sends its faults through add(). A pass leaves a part
 * early only where the later checks would have nothing sound to work on.
 */
#include "cv-spec/template_check.hpp"

#include "cv-core/duration.hpp"
#include "cv-core/error.hpp"
#include "cv-core/text.hpp"
#include "cv-spec/bodies.hpp"
#include "cv-spec/instance_keys.hpp"
#include "cv-spec/rules.hpp"
#include "cv-spec/template.hpp"

#include <map>
#include <set>
#include <utility>

namespace cv_spec::template_ {

using cv_core::AgentKind;
namespace text = cv_core::text;
using objects::ParamType;

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_word_char(char c) { return is_letter(c) || (c >= '0' && c <= '9') || c == '_'; }

// 1 to `max` bytes of [A-Za-z0-9_] whose first byte passes `first`.
template <class First>
bool is_word(std::string_view name, std::size_t max, First first) {
    // The empty test comes first because front() has no defined result on an empty view.
    if (name.empty() || name.size() > max || !first(name.front())) return false;
    for (char c : name) {
        if (!is_word_char(c)) return false;
    }
    return true;
}

// "cpu_max" passes, "_cpu" and "9cpu" fail on their first byte, and a name of 64 bytes fails on
// length.
bool is_param_name(std::string_view name) { return is_word(name, 63, is_letter); }
bool is_alert_name(std::string_view name) {
    return is_word(name, 128, [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The parsed value is dropped, since only success matters. An exception other than cv_core::Error
// passes through to the caller.
bool is_duration(std::string_view text) {
    try {
        cv_core::duration::parse(text);
        return true;
    } catch (const cv_core::Error&) {
        return false;
    }
}

// Splits at each dot and keeps empty segments: "a..b" gives "a", "" and "b", and an empty key
// gives one empty segment. The result thus has at least one element, which the call of front() in
// instances() relies on. The segments are views into `key` and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view key) {
    std::vector<std::string_view> segments;
    for (std::size_t start = 0;;) {
        const std::size_t dot = key.find('.', start);
        // For "inputs.cpu.main" the segments start at 0, 7 and 11; the last finds no further dot
        // and takes the rest of the key.
        segments.push_back(key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return segments;
        start = dot + 1;
    }
}

class TemplateCheck {
public:
    // Keeps a view of the path and references to the template and the findings, so all three must
    // outlive this object.
    TemplateCheck(std::string_view path, const objects::Template& tmpl, std::vector<Diagnostic>& findings)
        : path_(path), tmpl_(tmpl), findings_(findings), telegraf_(tmpl.agent_kind == AgentKind::Telegraf) {}

    void params();
    void instances();
    void use_tag();
    void alerts();

private:
    void add(std::string code, std::string message, std::string key_path) {
        findings_.push_back(
            Diagnostic::with_file(std::move(code), std::move(message), std::string(path_)).at_path(std::move(key_path)));
    }
    void for_each(const std::string& key, const objects::ForEach& for_each, const std::string& key_path);
    void alert(const std::string& name, const objects::Alert& alert);

    std::string_view path_;
    const objects::Template& tmpl_;
    std::vector<Diagnostic>& findings_;
    bool telegraf_;
    // The series names that a use of the template marks on its hosts.
    std::set<std::string> marker_fields_{"applied"};
    // Every tagged forEach labels its elements the same way, or the alert
    // rules could not join them.
    std::set<std::pair<std::string, std::string>> tagged_for_each_;
};

void TemplateCheck::params() {
    for (const auto& [name, param] : tmpl_.params) {
        const std::string key_path = "spec.params." + name;
        if (!is_param_name(name)) {
            add("template.param_name", "parameter name " + text::quoted(name) + " must match [A-Za-z][A-Za-z0-9_]*", key_path);
        }
        // A default is checked against the parameter's own rules and also clashes with `required`,
        // so one parameter can give both findings.
        if (param.default_) {
            if (auto message = objects::check_value(param, *param.default_)) {
                add("template.param_default", "default of " + name + ": " + *message, key_path);
            }
            if (param.required) {
                add("template.param_default", "parameter " + name + " is required and has a default", key_path);
            }
        }
        if (!param.values.empty() && param.type != ParamType::string) {
            add("template.param_values", "values are for string parameters (" + name + ")", key_path);
        }
        if (param.alert) {
            if (param.type != ParamType::integer && param.type != ParamType::number) {
                add("template.alert_param", "alert parameter " + name + " must be an integer or number", key_path);
            }
            if (!telegraf_) add("template.alerts_telegraf", "alert parameters are for telegraf templates", key_path);
            // The insertion is itself the test: it fails when the snake case form is already in
            // the set, either as the seeded "applied" or from an earlier parameter. Two different
            // names therefore clash if snake_case gives the same result for both. The name is
            // entered even when the parameter's type was refused above.
            if (!marker_fields_.insert(snake_case(name)).second) {
                add("template.alert_param", "alert parameter " + name + " repeats or reserves a marker field", key_path);
            }
        }
    }
}

void TemplateCheck::instances() {
    if (tmpl_.instances.empty()) {
        add("template.no_instances", "a template needs at least one instance", "spec.instances");
        return;
    }
    // Filled for every instance before the main loop, because the reference check of one instance
    // is handed the whole map, including the instances that come after it.
    std::map<std::string, bool> has_for_each;
    for (const auto& [key, instance] : tmpl_.instances) has_for_each.emplace(key, instance.for_each.has_value());

    const AgentKind kind = tmpl_.agent_kind;
    const bool component_based = kind == AgentKind::Vector || kind == AgentKind::Logstash;
    for (const auto& [key, instance] : tmpl_.instances) {
        const std::string key_path = "spec.instances." + text::quoted(key);
        if (auto message = file::check_instance_key(kind, key)) {
            add("spec.instance_key", std::move(*message), key_path);
            // With an invalid key the remaining checks are skipped, so a forEach tag of this
            // instance does not count in the comparison after the loop either.
            continue;
        }
        const auto segments = split_dots(key);
        if (segments.front() == "settings") add("template.settings", "templates hold no settings instances", key_path);
        // "a.b.c" passes, while "a.b" and "a.b.c.d" do not, so the name itself cannot hold a dot.
        if (component_based && segments.size() != 3) {
            add("template.vector_name",
                key + ": " + std::string(kind.fmt()) +
                    " template instances are named (<section>.<type>.<name>), the name joins the component id",
                key_path);
        }
        // The agent's own marker components are named so.
        if (segments.size() == 3 && (segments[2] == "marker" || segments[2].starts_with("marker-"))) {
            // Only the exact word and the prefix with its hyphen count: "marker-x" is refused,
            // "markers" is not.
            add("template.reserved_name", key + ": instance names marker and marker-\u2026 are reserved", key_path);
        }
        if (instance.for_each) for_each(key, *instance.for_each, key_path);

        // A fresh list for each instance, so that its messages are reported under its own key
        // path.
        std::vector<std::string> messages;
        collect_references(instance.options,
                           {tmpl_.params, has_for_each, kind, key, instance.for_each.has_value(), messages});
        for (std::string& message : messages) add("template.reference", std::move(message), key_path);
    }
    // The set holds distinct pairs of parameter and tag. Two instances with ("disks", "disk")
    // leave one entry and pass; ("disks", "disk") and ("disks", "mount") leave two. This can only
    // be judged after the loop, and gives one finding for the whole template.
    if (tagged_for_each_.size() > 1) {
        add("template.for_each", "every tagged forEach of a template names the same parameter and tag", "spec.instances");
    }
}

void TemplateCheck::for_each(const std::string& key, const objects::ForEach& for_each, const std::string& key_path) {
    const auto param = tmpl_.params.find(for_each.param);
    if (param == tmpl_.params.end()) {
        add("template.unknown_param", key + ": forEach names no parameter " + text::quoted(for_each.param), key_path);
    } else if (param->second.type != ParamType::list) {
        add("template.for_each", key + ": forEach parameter " + for_each.param + " is not a list", key_path);
    }
    // A forEach without a tag is complete here and does not take part in the comparison of tagged
    // ones.
    if (!for_each.tag) return;
    const std::string& tag = *for_each.tag;
    if (!telegraf_) add("template.tags_telegraf", "forEach tags are for telegraf templates", key_path);
    // The comparison with useTag is false when the template sets none.
    if (!is_tag_name(tag) || is_reserved_tag(tag) || tag == tmpl_.use_tag) {
        add("template.tag", key + ": invalid or reserved forEach tag " + text::quoted(tag), key_path);
    }
    // Recorded even when the tag was refused above, so a bad tag can also lead to the mismatch
    // finding in instances().
    tagged_for_each_.emplace(for_each.param, tag);
}

void TemplateCheck::use_tag() {
    if (!tmpl_.use_tag) return;
    if (!telegraf_) add("template.tags_telegraf", "useTag is for telegraf templates", "spec.useTag");
    if (!is_tag_name(*tmpl_.use_tag) || is_reserved_tag(*tmpl_.use_tag)) {
        add("template.tag", "invalid or reserved useTag " + text::quoted(*tmpl_.use_tag), "spec.useTag");
    }
}

void TemplateCheck::alerts() {
    if (tmpl_.alerts.empty()) return;
    // One finding stands for all the alerts here, as with a missing useTag below, instead of the
    // same one for each alert.
    if (!telegraf_) {
        add("template.alerts_telegraf", "alerts are for telegraf templates", "spec.alerts");
        return;
    }
    if (!tmpl_.use_tag) {
        add("template.use_tag", "a template with alerts sets useTag: its alerts tell the uses apart by it", "spec.useTag");
        return;
    }
    // The loop variable hides the method of the same name, so the call needs `this->`.
    for (const auto& [name, alert] : tmpl_.alerts) this->alert(name, alert);
}

void TemplateCheck::alert(const std::string& name, const objects::Alert& alert) {
    const std::string key_path = "spec.alerts." + name;
    if (!is_alert_name(name)) {
        add("template.alert_name", "alert name " + text::quoted(name) + " must match [A-Z][A-Za-z0-9_]*", key_path);
    }
    // Equal means both are set or neither is. The checks end here, since the rule built below
    // needs exactly one of them.
    if (alert.expr.has_value() == alert.absent.has_value()) {
        add("template.alert", "alert " + name + " has either expr or absent", key_path);
        return;
    }
    // `field` names the key in both the message and the path, so a bad window is reported at
    // spec.alerts.<name>.window. The checks go on after a bad duration.
    auto duration = [&](std::string_view field, const std::string& text) {
        if (!is_duration(text)) {
            add("spec.invalid_duration", "alert " + name + ": invalid " + std::string(field) + " " + text::quoted(text),
                key_path + "." + std::string(field));
        }
    };
    duration("window", alert.window);
    duration("for", alert.for_);
    for (const auto& [label, value] : alert.labels) {
        if (!is_tag_name(label)) add("template.alert_label", "alert " + name + ": invalid label " + text::quoted(label), key_path);
    }
    if (alert.expr) {
        // A parameter that exists but is not marked as an alert parameter is refused just like an
        // unknown one.
        for (const std::string& param : rules::param_names(*alert.expr)) {
            const auto it = tmpl_.params.find(param);
            if (it == tmpl_.params.end() || !it->second.alert) {
                add("template.alert_param", "alert " + name + ": $param." + param + " is no alert parameter", key_path);
            }
        }
    }
    // The rule as a use would get it; a name and version stand in for the
    // template's own, which do not change whether it parses.
    if (auto error = rules::check_expr(rules::alert_rule("t", "v", tmpl_, alert, {}))) {
        add("template.promql", "alert " + name + ": " + *error, key_path);
    }
}

}  // namespace

void check_template(std::string_view path, const objects::Template& tmpl, std::vector<Diagnostic>& findings) {
    TemplateCheck check(path, tmpl, findings);
    // No pass reads what another has gathered, so this order decides only the order of the
    // findings.
    check.params();
    check.instances();
    check.use_tag();
    check.alerts();
}

}  // namespace cv_spec::template_
