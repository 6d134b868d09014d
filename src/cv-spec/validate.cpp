/*
 * Checks one spec object that has already been read and gathers what is wrong with it as
 * diagnostics. `validate` owns the list and wraps it in a `Findings`, which puts the file's path
 * on what the rules add. The metadata rules run first, then a visit of the body picks the rules of
 * its kind: those of layers and routes are here, the others behind the included headers. Some
 * checks take the bare list instead of the wrapper, but both lead to the same vector, so findings
 * keep the order in which the rules ran.
 */
#include "cv-spec/validate.hpp"

#include <array>
#include <type_traits>
#include <variant>

#include "cv-core/text.hpp"
#include "cv-core/types.hpp"
#include "cv-spec/document.hpp"
#include "cv-spec/instance_keys.hpp"
#include "cv-spec/validate_kinds.hpp"

namespace cv_spec::file {
namespace {

using cv_core::AgentKind;
using cv_core::SpecKind;
namespace text = cv_core::text;
using text::fill;
using nlohmann::json;

// The directory of each kind, in the order of SpecKind.
constexpr std::array<std::string_view, SpecKind::all.size()> directories = {
    "layers/",           "routes/",   "secrets/",    "journeys/",  "policies/rollout/",
    "policies/approval/", "settings/", "placements/", "templates/", "targets/",
};

void check_metadata(std::string_view path, const objects::SpecObject& object, Findings& findings) {
    const auto& metadata = object.metadata;
    if (!cv_core::types::is_valid_name(object.kind, metadata.name)) {
        findings.add("spec.invalid_name", fill("invalid {} name {}", {object.kind.fmt(), text::quoted(metadata.name)}),
                     "metadata.name");
    }
    if (!cv_core::types::is_slug(metadata.owner)) {
        findings.add("spec.invalid_owner", fill("owner {} is not a team slug", {text::quoted(metadata.owner)}),
                     "metadata.owner");
    }
    // The kind serves as the index, so each kind needs its entry at its own position. The entries
    // end in a slash, so "layers-old/a.toml" does not pass for "layers/".
    const std::string_view directory = directories[object.kind];
    if (!path.starts_with(directory)) {
        findings.add("spec.wrong_directory", fill("a {} must live under {}", {object.kind.fmt(), directory}));
    }
    // Only the key is named: a label's value may be long or hold control characters.
    for (const auto& [key, value] : metadata.labels) {
        // A bad key and a bad value of the same label give one finding, not two.
        if (!is_label_key(key) || !cv_core::types::is_label_value(value)) {
            findings.add("spec.invalid_label", fill("invalid label {}", {text::quoted(key)}), "metadata.labels");
        }
    }
}

void check_instances(const objects::Layer& layer, Findings& findings) {
    for (const auto& [key, instance] : layer.instances) {
        // Only a finding needs the quoted key.
        auto key_path = [&key] { return "spec.instances." + text::quoted(key); };
        if (auto message = check_instance_key(layer.agent_kind, key)) {
            findings.add("spec.instance_key", std::move(*message), key_path());
        }
        if (instance.raw && key.starts_with("settings.")) {
            findings.add("spec.raw_settings", "settings instances cannot be raw", key_path());
        }
        if (layer.agent_kind == AgentKind::ElasticAgent && key.starts_with("inputs.") &&
            instance.ensure == objects::Ensure::present) {
            const auto type = instance.options.find("type");
            // A missing type passes; one that is there but is no string is reported. The end()
            // test comes first because it guards the dereference.
            if (type != instance.options.end() && !type->is_string()) {
                findings.add("elastic.input_type", "options.type must be a string", key_path());
            }
        }
    }
}

void check_layer(std::string_view path, const objects::Layer& layer, Findings& findings) {
    check_instances(layer, findings);
    check_uses(path, layer, findings.list());
    if (layer.tags.contains("")) findings.add("spec.invalid_tag", "empty tag key", "spec.tags");
}

// The section word a route's output plugin starts with, by agent kind.
std::string_view output_section(AgentKind kind) {
    switch (kind) {
        case AgentKind::Vector:
            return "sinks";
        case AgentKind::Logstash:
            return "output";
        // ElasticAgent would land here as well, but check_route returns before it asks for a
        // section.
        default:
            return "outputs";
    }
}

// Accepts the section word, a dot and a name of lower-case letters, digits and underscores. With
// the section "sinks", "sinks.file" passes, "sinks." is too short (6 is not above 5 + 1) and
// "sinks.a.b" fails at its second dot.
bool is_plugin_of(const json& plugin, std::string_view section) {
    if (!plugin.is_string()) return false;
    const std::string& text = plugin.get_ref<const std::string&>();
    // The length is tested before the index, so text[section.size()] exists and at least one
    // character follows it.
    if (!text.starts_with(section) || text.size() <= section.size() + 1 || text[section.size()] != '.') {
        return false;
    }
    for (char c : std::string_view(text).substr(section.size() + 1)) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

void check_route(const objects::Route& route, Findings& findings) {
    const json& output = route.output;
    if (route.agent_kind == AgentKind::ElasticAgent) {
        const auto type = output.find("type");
        if (type == output.end() || !type->is_string()) {
            findings.add("spec.invalid_route", "an elastic-agent route's output needs a type", "spec.output");
        }
        return;
    }
    const std::string_view section = output_section(route.agent_kind);
    bool ok = true;
    // key() works on an object's iterators alone, so an output with entries must be a table here.
    // A missing options key is accepted.
    for (auto it = output.begin(); it != output.end(); ++it) {
        if (it.key() != "plugin" && it.key() != "options") ok = false;
    }
    const auto plugin = output.find("plugin");
    if (plugin == output.end() || !is_plugin_of(*plugin, section)) ok = false;
    if (!ok) {
        findings.add("spec.invalid_route",
                     fill("a {} route's output is { plugin = \"{}.<plugin>\", options = { \u2026 } }",
                          {route.agent_kind.fmt(), section}),
                     "spec.output");
    }
}

}  // namespace

// Copies the code and the file path into the diagnostic, so the views need not outlive the call.
void Findings::add(std::string_view code, std::string message, std::optional<std::string> key_path) {
    Diagnostic finding = Diagnostic::with_file(std::string(code), std::move(message), std::string(file_));
    finding.path = std::move(key_path);
    list_.push_back(std::move(finding));
}

std::vector<Diagnostic> validate(std::string_view path, const objects::SpecObject& object) {
    std::vector<Diagnostic> list;
    Findings findings(path, list);
    check_metadata(path, object, findings);
    std::visit(
        [&](const auto& body) {
            using Body = std::decay_t<decltype(body)>;
            // Each check takes its own body type, so if constexpr must drop the branches that do
            // not match or they would not compile. A type with no branch compiles and adds
            // nothing, so a new kind with rules needs a branch here.
            if constexpr (std::is_same_v<Body, objects::Layer>) {
                check_layer(path, body, findings);
            } else if constexpr (std::is_same_v<Body, objects::Route>) {
                check_route(body, findings);
            } else if constexpr (std::is_same_v<Body, objects::Journey>) {
                check_journey(body, findings);
            } else if constexpr (std::is_same_v<Body, objects::RolloutPolicy>) {
                check_rollout_policy(body, findings);
            } else if constexpr (std::is_same_v<Body, objects::SettingsBody>) {
                check_settings(body, findings);
            } else if constexpr (std::is_same_v<Body, objects::Placement>) {
                check_placement(body, findings);
            } else if constexpr (std::is_same_v<Body, objects::Template>) {
                check_template(path, body, list);
            } else if constexpr (std::is_same_v<Body, objects::Targets>) {
                check_targets(path, body, list);
            }
            // Secrets and approval policies have no rules of their own.
        },
        object.body);
    return list;
}

}  // namespace cv_spec::file
