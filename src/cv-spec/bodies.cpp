/*
 * Turns the JSON `spec` tables of layers, routes and templates into typed structs and writes those
 * structs back out, either as JSON or into the canonical writer's tree. Each reader passes its
 * table through a key check, then reads field by field and stops at the first problem, so the
 * order of the reads decides which message a user sees. Small shared readers handle the parts the
 * bodies have in common, and prefixes added on the way name the field that failed. The two writers
 * of a body leave out the same empty parts, and the readers take those parts as optional. Separate
 * helpers lay a use's tags and alert labels over the layer's defaults and test a value against a
 * template parameter.
 */
#include "cv-spec/bodies.hpp"

#include <limits>

#include "cv-core/duration.hpp"
#include "cv-core/text.hpp"
#include "cv-spec/hand_read.hpp"
#include "cv-spec/objects_write.hpp"
#include "cv-spec/serde.hpp"

namespace cv_spec::objects {

using cv_core::AgentKind;
using nlohmann::json;

namespace {

// The unsigned case has to come first: nlohmann's is_number_integer is also true for unsigned
// numbers, and get<int64_t> would wrap a large one to a negative. With the range test,
// 9223372036854775807 is accepted, while 9223372036854775808 falls through to the refusal.
std::int64_t read_precedence(const json& spec) {
    const json* v = find_key(spec, "precedence");
    if (v) {
        if (v->is_number_unsigned()) {
            auto n = v->get<std::uint64_t>();
            if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return static_cast<std::int64_t>(n);
            }
        } else if (v->is_number_integer()) {
            return v->get<std::int64_t>();
        }
    }
    // Absent, textual, floating (10.0 too) and too large values all end here. No return follows,
    // so this relies on refuse throwing, as do the other readers that use a pointer or value right
    // after a check.
    refuse("missing or non-integer precedence");
}

StringMap read_tags(const json& spec) {
    StringMap tags;
    const json* v = find_key(spec, "tags");
    if (!v) return tags;
    if (!v->is_object()) refuse("tags must be a table");
    for (auto it = v->begin(); it != v->end(); ++it) {
        if (!it->is_string()) refuse("tags." + it.key() + " must be a string");
        // A JSON object iterates in key order, so each new key belongs at the end of the map. The
        // hint saves the search and has no effect on the result.
        tags.emplace_hint(tags.end(), it.key(), it->get<std::string>());
    }
    return tags;
}

// Needs the agent kind already read from the same spec. An absent key gives nothing for whatever
// kind; a present one is checked for type, then for kind, then for version syntax.
std::optional<std::string> read_upgrade_to(const json& spec, AgentKind kind) {
    const json* v = find_key(spec, "upgradeTo");
    if (!v) return std::nullopt;
    if (!v->is_string()) refuse("upgradeTo must be a string");
    if (kind != AgentKind::ElasticAgent) refuse("upgradeTo is for elastic-agent layers");
    std::string text = v->get<std::string>();
    try {
        // The parsed version is dropped because parsing serves as the check here; the text is
        // returned as typed, so writing it back does not reword it.
        semver::Version::parse(text);
    } catch (const cv_core::Error&) {
        refuse("upgradeTo " + cv_core::text::quoted(text) + " is not a version like 9.5.6");
    }
    return text;
}

// Starts from the use's own map, since insert skips keys already there. Defaults {env: prod, team:
// a} with own {env: dev} give {env: dev, team: a}.
StringMap merged(const StringMap& defaults, const StringMap& own) {
    StringMap out = own;
    out.insert(defaults.begin(), defaults.end());  // keeps the use's own value for a shared key
    return out;
}

// The values rule of string-like parameters: a non-empty list admits only its entries.
std::optional<std::string> check_values(const Param& param, const std::string& text) {
    if (param.values.empty()) return std::nullopt;
    for (const auto& allowed : param.values) {
        if (allowed == text) return std::nullopt;
    }
    std::string list;
    for (const auto& allowed : param.values) {
        if (!list.empty()) list += ", ";
        list += allowed;
    }
    return cv_core::text::quoted(text) + " is not one of " + list;
}

// Turns the parser's exception into a yes or no. An exception other than cv_core::Error still
// passes through to the caller.
bool is_duration(const std::string& text) {
    try {
        cv_core::duration::parse(text);
        return true;
    } catch (const cv_core::Error&) {
        return false;
    }
}

}  // namespace

AgentKind read_agent_kind(const json& spec) {
    const json* v = find_key(spec, "agentKind");
    if (!v || !v->is_string()) refuse("missing agentKind");
    const std::string& text = v->get_ref<const std::string&>();
    // A placeholder for the try block: either from_str replaces it or refuse throws, so Telegraf
    // is not a fallback for an unknown name.
    AgentKind kind = AgentKind::Telegraf;
    try {
        kind = AgentKind::from_str(text);
    } catch (const cv_core::Error&) {
        refuse("unknown AgentKind " + cv_core::text::quoted(text));  // documents quote the text they name
    }
    // Tested after the parse, so this known but unsuitable kind gets its own message instead of
    // "unknown AgentKind". The check covers layers, routes and templates, which all read their
    // kind through here.
    if (kind == AgentKind::CorvaneAgent) refuse("agentKind corvane-agent is configured by Journey objects");
    return kind;
}

// An absent table gives an empty team list, and the writers omit usableBy when the list is empty,
// so absence survives a round trip.
UsableBy read_usable_by(const json& spec) {
    UsableBy usable_by;
    const json* v = find_key(spec, "usableBy");
    if (!v) return usable_by;
    const json& table = check_table_keys(*v, {"teams"});
    if (const json* teams = find_key(table, "teams")) {
        usable_by.teams = with_prefix("usableBy.teams: ", [&] { return from_value_string_list(*teams); });
    }
    return usable_by;
}

std::vector<std::string> read_routes(const json& spec) {
    const json* v = find_key(spec, "routes");
    if (!v) return {};
    return with_prefix("routes: ", [&] { return from_value_string_list(*v); });
}

// Keeps the text beside the parsed requirement because AgentVersions compares and is written by
// its text. A parse failure is reported with the quoted text in front.
AgentVersions parse_agent_versions(const std::string& text) {
    return with_prefix("agentVersions " + cv_core::text::quoted(text) + ": ",
                       [&] { return AgentVersions{text, semver::VersionReq::parse(text)}; });
}

// Looks at keys alone: a key present in both maps counts as shared even when its values are equal.
std::optional<std::string> first_shared_key(const StringMap& first, const StringMap& second) {
    for (const auto& [key, value] : first) {
        if (second.contains(key)) return key;
    }
    return std::nullopt;
}

// Precedence, agentKind and selector are mandatory; the other fields keep their defaults when
// absent. Two steps depend on earlier ones: the shared key check needs both tag maps filled, and
// upgradeTo needs the agent kind.
Layer read_layer(const json& value) {
    const json& spec = check_table_keys(value, {"precedence", "agentKind", "agentVersions", "routes", "selector",
                                                "tags", "tagsFromLabels", "upgradeTo", "useDefaults", "uses",
                                                "instances"});
    Layer layer;
    layer.precedence = read_precedence(spec);
    layer.agent_kind = read_agent_kind(spec);
    if (const json* v = find_key(spec, "agentVersions")) {
        if (!v->is_string()) refuse("agentVersions must be a string");
        layer.agent_versions = parse_agent_versions(v->get<std::string>());
    }
    const json* selector = find_key(spec, "selector");
    // An empty selector matches every host, so leaving the key out is refused rather than read as
    // that; the author has to write the wide match down.
    if (!selector) refuse("missing selector (use selector = {} for every host)");
    layer.selector = with_prefix("selector: ", [&] { return cv_core::selector::from_value(*selector); });
    layer.tags = read_tags(spec);
    if (const json* v = find_key(spec, "tagsFromLabels")) {
        try {
            layer.tags_from_labels = from_value_string_map(*v);
        } catch (const ReadError& e) {
            // Rethrown by hand instead of through with_prefix because this message also needs a
            // hint after the reader's text.
            refuse("tagsFromLabels: " + e.text() + " (a table of tag name = label key)");
        }
    }
    if (auto shared = first_shared_key(layer.tags_from_labels, layer.tags)) {
        refuse("tag " + *shared + " is both in tags and tagsFromLabels");
    }
    layer.upgrade_to = read_upgrade_to(spec, layer.agent_kind);
    if (const json* v = find_key(spec, "useDefaults")) {
        layer.use_defaults = with_prefix("useDefaults: ", [&] { return from_value_use_defaults(*v); });
    }
    if (const json* v = find_key(spec, "uses")) {
        layer.uses = with_prefix("uses: ", [&] { return from_value_uses(*v); });
    }
    layer.routes = read_routes(spec);
    const json* instances = find_key(spec, "instances");
    // A null value stands for an absent key, leaving parse_instances to deal with it. As a static
    // const it makes both arms of the conditional const lvalues, so the instances found in the
    // spec are passed by reference, not copied.
    static const json no_instances;
    layer.instances = parse_instances(instances ? *instances : no_instances);
    return layer;
}

Route read_route(const json& value) {
    const json& spec = check_table_keys(value, {"agentKind", "usableBy", "output"});
    Route route;
    route.agent_kind = read_agent_kind(spec);
    route.usable_by = read_usable_by(spec);
    const json* output = find_key(spec, "output");
    if (!output || !output->is_object()) refuse("route needs an [spec.output] table");
    // Copied whole without looking inside. An empty table passes; a missing one does not.
    route.output = *output;
    return route;
}

Template read_template(const json& value) {
    const json& spec = check_table_keys(value, {"agentKind", "usableBy", "useTag", "params", "instances", "alerts"});
    Template t;
    t.agent_kind = read_agent_kind(spec);
    if (const json* v = find_key(spec, "useTag")) {
        if (!v->is_string()) refuse("useTag must be a string");
        t.use_tag = v->get<std::string>();
    }
    if (const json* v = find_key(spec, "params")) {
        t.params = with_prefix("params: ", [&] { return from_value_params(*v); });
    }
    if (const json* v = find_key(spec, "alerts")) {
        t.alerts = with_prefix("alerts: ", [&] { return from_value_alerts(*v); });
    }
    t.usable_by = read_usable_by(spec);
    const json* instances = find_key(spec, "instances");
    static const json no_instances;
    t.instances = parse_template_instances(instances ? *instances : no_instances);
    return t;
}

StringMap effective_tags(const Use& use, const UseDefaults& defaults) { return merged(defaults.tags, use.tags); }

StringMap effective_alert_labels(const Use& use, const UseDefaults& defaults) {
    return merged(defaults.alert_labels, use.alert_labels);
}

// Integer takes signed and unsigned numbers but not 3.0, while number takes 3 and 3.5 alike. The
// elements of a list and the members of a table are not examined, apart from the secretRef key.
// The `values` list is applied to string and duration parameters and ignored for the others.
std::optional<std::string> check_value(const Param& param, const json& value) {
    const std::string_view type = cv_core::word(param.type);
    auto expected = [&] { return std::optional<std::string>("expected a " + std::string(type)); };
    switch (param.type) {
        case ParamType::string:
            if (!value.is_string()) return expected();
            return check_values(param, value.get<std::string>());
        case ParamType::integer:
            if (!value.is_number_integer()) return expected();
            return std::nullopt;
        case ParamType::number:
            if (!value.is_number()) return expected();
            return std::nullopt;
        case ParamType::boolean:
            if (!value.is_boolean()) return expected();
            return std::nullopt;
        case ParamType::duration:
            // The string test must stay first, as get<std::string> throws on another type. The
            // allowed values are then compared as text, so two spellings of one length of time do
            // not match each other.
            if (!value.is_string() || !is_duration(value.get<std::string>())) return expected();
            return check_values(param, value.get<std::string>());
        case ParamType::list:
            if (!value.is_array()) return expected();
            return std::nullopt;
        case ParamType::table:
            // An object with a secretRef key is kept out of table parameters so that a reference
            // is not taken for plain data. If its secretRef is not a string, as in {secretRef: 5},
            // it fits neither table nor secret.
            if (!value.is_object() || value.contains("secretRef")) return expected();
            return std::nullopt;
        case ParamType::secret: {
            if (!value.is_object()) return expected();
            auto ref = value.find("secretRef");
            if (ref == value.end() || !ref->is_string()) return expected();
            return std::nullopt;
        }
    }
    // The switch has no default and its cases all return, so this line answers for an enum value
    // outside the listed ones.
    return expected();
}

// Must leave out the same parts under the same conditions as put_layer, or the two forms of one
// layer would differ. The order of the assignments does not matter, since a JSON object sorts its
// keys.
json layer_to_json(const Layer& layer) {
    json out = json::object();
    out["precedence"] = layer.precedence;
    out["agentKind"] = serde::agent_kind_serialize(layer.agent_kind);
    if (layer.agent_versions) out["agentVersions"] = layer.agent_versions->text;
    if (!layer.routes.empty()) out["routes"] = string_list_to_json(layer.routes);
    // Written even when empty, because read_layer refuses a spec without a selector.
    out["selector"] = cv_core::selector::to_json(layer.selector);
    if (!layer.tags.empty()) out["tags"] = string_map_to_json(layer.tags);
    if (!layer.tags_from_labels.empty()) out["tagsFromLabels"] = string_map_to_json(layer.tags_from_labels);
    if (layer.upgrade_to) out["upgradeTo"] = *layer.upgrade_to;
    if (!layer.use_defaults.tags.empty() || !layer.use_defaults.alert_labels.empty()) {
        out["useDefaults"] = layer.use_defaults.serialize();
    }
    if (!layer.uses.empty()) out["uses"] = use_map_to_json(layer.uses);
    if (!layer.instances.empty()) out["instances"] = instances_to_json(layer.instances);
    return out;
}

json route_to_json(const Route& route) {
    json out = json::object();
    out["agentKind"] = serde::agent_kind_serialize(route.agent_kind);
    if (!route.usable_by.teams.empty()) out["usableBy"] = route.usable_by.serialize();
    // Written without a condition: read_route requires the table, even an empty one.
    out["output"] = route.output;
    return out;
}

json template_to_json(const Template& t) {
    json out = json::object();
    out["agentKind"] = serde::agent_kind_serialize(t.agent_kind);
    if (!t.usable_by.teams.empty()) out["usableBy"] = t.usable_by.serialize();
    if (t.use_tag) out["useTag"] = *t.use_tag;
    if (!t.params.empty()) out["params"] = param_map_to_json(t.params);
    if (!t.instances.empty()) out["instances"] = template_instances_to_json(t.instances);
    if (!t.alerts.empty()) out["alerts"] = alert_map_to_json(t.alerts);
    return out;
}

// The tree counterpart of layer_to_json; a new field belongs in both, and in read_layer's list of
// keys. begin_object and end must stay paired, so an early return between them would leave the
// object open.
void put_layer(canonical::Tree& out, std::string_view key, const Layer& layer) {
    out.begin_object(key);
    out.integer("precedence", layer.precedence);
    out.string("agentKind", layer.agent_kind.fmt());
    if (layer.agent_versions) out.string("agentVersions", layer.agent_versions->text);
    if (!layer.routes.empty()) put_string_list(out, "routes", layer.routes);
    write::Writer<cv_core::selector::Selector>::put(out, "selector", layer.selector);
    if (!layer.tags.empty()) put_string_map(out, "tags", layer.tags);
    if (!layer.tags_from_labels.empty()) put_string_map(out, "tagsFromLabels", layer.tags_from_labels);
    if (layer.upgrade_to) out.string("upgradeTo", *layer.upgrade_to);
    if (!layer.use_defaults.tags.empty() || !layer.use_defaults.alert_labels.empty()) {
        layer.use_defaults.put(out, "useDefaults");
    }
    if (!layer.uses.empty()) put_use_map(out, "uses", layer.uses);
    if (!layer.instances.empty()) put_instances(out, "instances", layer.instances);
    out.end();
}

void put_route(canonical::Tree& out, std::string_view key, const Route& route) {
    out.begin_object(key);
    out.string("agentKind", route.agent_kind.fmt());
    if (!route.usable_by.teams.empty()) route.usable_by.put(out, "usableBy");
    out.json("output", route.output);
    out.end();
}

// Mirrors the conditions of template_to_json, so a template with nothing but an agent kind becomes
// an object with that single key.
void put_template(canonical::Tree& out, std::string_view key, const Template& t) {
    out.begin_object(key);
    out.string("agentKind", t.agent_kind.fmt());
    if (!t.usable_by.teams.empty()) t.usable_by.put(out, "usableBy");
    if (t.use_tag) out.string("useTag", *t.use_tag);
    if (!t.params.empty()) put_param_map(out, "params", t.params);
    if (!t.instances.empty()) put_template_instances(out, "instances", t.instances);
    if (!t.alerts.empty()) put_alert_map(out, "alerts", t.alerts);
    out.end();
}

}  // namespace cv_spec::objects
