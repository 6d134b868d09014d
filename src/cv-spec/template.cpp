/*
 * Checks the names and labels that uses of templates carry, and finds the reference tables in an
 * instance's options. reference_key only decides by shape which form a table has;
 * collect_references walks the options, hands each match to ReferenceCheck, and that compares it
 * with the template's parameters, instances and agent kind. Faults are appended to a list the
 * caller owns, as Diagnostics for tags and as plain messages for references.
 */
#include "cv-spec/template.hpp"

#include "cv-core/text.hpp"

#include <nlohmann/json.hpp>

#include <array>

namespace cv_spec::template_ {

using nlohmann::json;

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_tag_name(std::string_view name) {
    // The empty test has to come before front(), which is undefined on an empty view.
    if (name.empty() || name.starts_with("__")) return false;
    if (!is_ascii_letter(name.front()) && name.front() != '_') return false;
    for (char c : name) {
        if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '_') return false;
    }
    return true;
}

bool is_reserved_tag(std::string_view name) {
    return name == "template_version" || name == "template" || name == "host";
}

std::string snake_case(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c >= 'A' && c <= 'Z') {
            // The underscore goes in even after one that is already there: max_Load gives
            // max__load.
            if (i > 0) out += '_';
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

void check_tags(bool telegraf, std::string_view path, std::string_view key_path, const objects::StringMap& tags,
                const objects::StringMap& alert_labels, std::vector<Diagnostic>& findings) {
    auto add = [&](std::string code, std::string message) {
        findings.push_back(
            Diagnostic::with_file(std::move(code), std::move(message), std::string(path)).at_path(std::string(key_path)));
    };
    // The loops below take both maps one rule at a time, so findings are ordered by rule, then
    // tags before alert labels, and a key can turn up under more than one rule.
    const std::array<const objects::StringMap*, 2> maps = {&tags, &alert_labels};

    if (!telegraf && (!tags.empty() || !alert_labels.empty())) {
        add("template.tags_telegraf", "tags and alertLabels of uses are for telegraf layers");
    }
    for (const auto* map : maps) {
        for (const auto& [key, value] : *map) {
            if (!is_tag_name(key) || !cv_core::types::is_label_value(value)) {
                add("spec.invalid_tag", "invalid tag or label " + cv_core::text::quoted(key));
            }
        }
    }
    for (const auto* map : maps) {
        for (const auto& [key, value] : *map) {
            if (is_reserved_tag(key)) add("template.tag", "tag " + cv_core::text::quoted(key) + " is reserved");
        }
    }
    // One shared key is enough to show the mix-up.
    for (const auto& [key, value] : tags) {
        if (alert_labels.contains(key)) {
            add("template.tag", cv_core::text::quoted(key) + " is both a tag and an alert label");
            break;
        }
    }
}

namespace {

// Whether every key of `table` is `a` or `b`.
bool only_keys(const json::object_t& table, std::string_view a, std::string_view b) {
    for (const auto& [key, value] : table) {
        if (key != a && key != b) return false;
    }
    return true;
}

// A `format` that is not a string counts as no format.
std::optional<std::string> format_of(const json::object_t& table) {
    auto it = table.find("format");
    if (it == table.end() || !it->second.is_string()) return std::nullopt;
    return it->second.get_ref<const std::string&>();
}

}  // namespace

std::optional<ReferenceMatch> reference_key(const json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto& table = value.get_ref<const json::object_t&>();

    // A format of the wrong type is still an allowed key: { param = "cpu", format = 5 } matches
    // with no format. { param = "cpu", each = true } fails only_keys in both tests and, having two
    // keys, is no reference.
    if (auto it = table.find("param"); it != table.end() && it->second.is_string() &&
                                       only_keys(table, "param", "format")) {
        return ParamReference{it->second.get_ref<const std::string&>(), format_of(table)};
    }
    // { each = false } fails here, and no form below takes the key, so it is no reference.
    if (auto it = table.find("each"); it != table.end() && it->second.is_boolean() &&
                                      it->second.get_ref<const bool&>() && only_keys(table, "each", "format")) {
        return EachReference{format_of(table)};
    }
    // Also shuts out the empty object, whose begin() must not be dereferenced.
    if (table.size() != 1) return std::nullopt;
    const auto& [key, inner] = *table.begin();
    if (key == "component" && inner.is_string()) return ComponentReference{inner.get_ref<const std::string&>()};
    if (key == "tagKeys" && inner.is_array()) {
        return TagKeysReference{inner.get<std::vector<json>>()};
    }
    return std::nullopt;
}

namespace {

using cv_core::text::fill;

// Has one overload for each form, picked by std::visit. The call operators can be const although
// they report, because the messages vector is reached through a reference.
struct ReferenceCheck {
    const ReferenceContext& context;

    void add(std::string message) const { context.messages.push_back(std::move(message)); }

    void operator()(const ParamReference& ref) const {
        if (!context.params.contains(ref.name)) {
            add(fill("{}: no parameter {}", {context.instance_key, cv_core::text::quoted(ref.name)}));
        }
    }

    void operator()(const EachReference&) const {
        if (!context.has_for_each) add(fill("{}: { each = true } needs forEach", {context.instance_key}));
    }

    void operator()(const ComponentReference& ref) const {
        const auto kind = context.agent_kind;
        if (kind != cv_core::AgentKind::Vector && kind != cv_core::AgentKind::Logstash) {
            add(fill("{}: component references are for vector and logstash templates", {context.instance_key}));
            // Leaves early so that a template of the wrong agent kind gets one message and not a
            // second about the instance.
            return;
        }
        const auto it = context.instances.find(ref.name);
        // it->second tells whether the instance has a forEach, so a known key is still refused
        // when it is true.
        if (it == context.instances.end() || it->second) {
            add(fill("{}: component {} is no instance of the template without forEach",
                     {context.instance_key, cv_core::text::quoted(ref.name)}));
        }
    }

    void operator()(const TagKeysReference&) const {
        if (context.agent_kind != cv_core::AgentKind::Telegraf) {
            add(fill("{}: tagKeys is for telegraf templates", {context.instance_key}));
        }
    }
};

}  // namespace

void collect_references(const json& value, const ReferenceContext& context) {
    // Matching comes before descending. In { a = [ { param = "cpu" } ] } the outer table and the
    // array match nothing, the inner table does, and a message is added if params lacks cpu.
    if (auto match = reference_key(value)) {
        std::visit(ReferenceCheck{context}, *match);
        return;
    }
    if (value.is_array()) {
        for (const auto& element : value) collect_references(element, context);
    } else if (value.is_object()) {
        for (const auto& [key, inner] : value.get_ref<const json::object_t&>()) collect_references(inner, context);
    }
}

}  // namespace cv_spec::template_
