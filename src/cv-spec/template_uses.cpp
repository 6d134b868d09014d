/*
 * Checks how a Layer uses templates, as far as the layer alone can show it, and appends a
 * Diagnostic for each fault. The layer's defaults are checked first under their own key path. Each
 * use then has its names checked, its tags and alert labels after merging with the defaults, and
 * its `with` values. No fault ends the loop, so one use can give several findings.
 */
#include "cv-spec/template_uses.hpp"

#include "cv-core/error.hpp"
#include "cv-core/selector.hpp"
#include "cv-core/text.hpp"
#include "cv-spec/bodies.hpp"
#include "cv-spec/targets_ref.hpp"
#include "cv-spec/template.hpp"

namespace cv_spec::template_ {

namespace text = cv_core::text;
using nlohmann::json;

namespace {

bool is_small_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// [a-z0-9][a-z0-9_-]*, at most 63 bytes, and not ending in "_" or "-".
bool is_use_name(std::string_view name) {
    // Rules out the empty name before front() and back() are read. "web-1" passes, "web-" and
    // "-web" fail at an end.
    if (name.empty() || name.size() > 63) return false;
    if (!is_small_or_digit(name.front()) || !is_small_or_digit(name.back())) return false;
    for (char c : name) {
        if (!is_small_or_digit(c) && c != '_' && c != '-') return false;
    }
    return true;
}

using cv_core::selector::is_label_key;

// The label key of a host-label value { label = "<key>" }, if the value is one.
const std::string* host_label(const json& value) {
    // Exactly one key is required, so an object with "label" and a second key counts as an
    // ordinary value. The pointer returned refers into `value` and lasts only as long as it.
    if (!value.is_object() || value.size() != 1) return nullptr;
    const auto label = value.find("label");
    if (label == value.end() || !label->is_string()) return nullptr;
    return &label->get_ref<const std::string&>();
}

}  // namespace

void check_uses(std::string_view path, const objects::Layer& layer, std::vector<Diagnostic>& findings) {
    const bool telegraf = layer.agent_kind == cv_core::AgentKind::Telegraf;
    check_tags(telegraf, path, "spec.useDefaults", layer.use_defaults.tags, layer.use_defaults.alert_labels, findings);

    for (const auto& [name, use] : layer.uses) {
        const std::string key_path = "spec.uses." + name;
        // Findings about `with` values carry the key path of the use, so their messages name the
        // parameter.
        auto add = [&](std::string code, std::string message) {
            findings.push_back(Diagnostic::with_file(std::move(code), std::move(message), std::string(path)).at_path(key_path));
        };
        if (!is_use_name(name)) {
            add("template.use_name", "use name " + text::quoted(name) + " must match [a-z0-9][a-z0-9_-]*, at most 63 characters");
        }
        if (!cv_core::types::is_valid_name(cv_core::SpecKind::Template, use.template_)) {
            add("spec.invalid_name", "invalid template name " + text::quoted(use.template_));
        }
        // Defaults count for every use, so a bad default shows under each
        // use that keeps it.
        check_tags(telegraf, path, key_path, objects::effective_tags(use, layer.use_defaults),
                   objects::effective_alert_labels(use, layer.use_defaults), findings);

        for (const auto& [param, value] : use.with) {
            auto bad_label = [&](const std::string& key) {
                add("spec.invalid_label", "with." + param + ": invalid label key " + text::quoted(key));
            };
            if (const std::string* key = host_label(value); key && !is_label_key(*key)) bad_label(*key);

            const auto ref = targets::parse_target_ref(value);
            // A result that is neither an error nor a reference gives no finding: the value is
            // then left alone here.
            if (const auto* error = std::get_if<targets::TargetRefError>(&ref)) {
                add("targets.ref", "with." + param + ": " + error->message);
            } else if (const auto* target_ref = std::get_if<targets::TargetRef>(&ref)) {
                for (const auto& condition : target_ref->where) {
                    // Conditions of other kinds are passed over, as their text is not checked as a
                    // label key.
                    if (condition.kind == targets::WhereCondition::Kind::label && !is_label_key(condition.text)) {
                        bad_label(condition.text);
                    }
                }
            }
        }
    }
}

}  // namespace cv_spec::template_
