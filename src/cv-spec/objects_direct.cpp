/*
 * Turns a parsed TOML document into a SpecObject, or gives nullopt for one it will not read.
 * Control runs from read_document_direct, which checks the limits, to read_whole for the outer
 * keys, then to read_spec, which picks a reader by kind and, for settings, by the metadata name.
 * The type readers and the table-driven read_record do the leaf work. A refusal at any depth
 * throws Declined, which unwinds to the catch at the entry. Reading consumes the tree: strings are
 * moved out and some entries erased, so a failed run can leave the document partly emptied.
 */
#include "cv-spec/objects_direct.hpp"

#include <algorithm>
#include <bitset>
#include <initializer_list>
#include <limits>
#include <string_view>

#include "cv-core/error.hpp"
#include "cv-spec/bodies.hpp"
#include "cv-spec/document.hpp"
#include "cv-spec/instances.hpp"
#include "cv-spec/objects_keys.hpp"
#include "cv-spec/parse.hpp"

namespace cv_spec::objects {
namespace direct {

// Never returns, so callers can use a pointer right after an `if (!p) decline();` check without an
// else branch.
void decline() { throw Declined{}; }

// The node stays a string node but its text is gone afterwards, so each node may be taken once,
// and any check on the text has to come before or work on the returned copy.
std::string take_string(toml::node& value) {
    toml::value<std::string>* s = value.as_string();
    if (!s) decline();
    return std::move(s->get());
}

nlohmann::json take_json(toml::node& value) {
    // The limits were checked over the whole tree, so this cannot throw.
    std::uint64_t keys = 0;
    return parse::to_json_value(value, 0, keys);
}

bool Reader<bool>::read(toml::node& v) {
    const toml::value<bool>* b = v.as_boolean();
    if (!b) decline();
    return b->get();
}

// An integer of 0 to 4294967295; a float, whole or not, is refused.
std::uint32_t Reader<std::uint32_t>::read(toml::node& v) {
    const toml::value<std::int64_t>* n = v.as_integer();
    // The comparison is made in 64 bits before the cast, so 4294967296 declines instead of
    // wrapping to 0, and -1 declines instead of becoming 4294967295.
    if (!n || n->get() < 0 || n->get() > std::numeric_limits<std::uint32_t>::max()) decline();
    return static_cast<std::uint32_t>(n->get());
}

// Takes a whole number too: both 3 and 3.0 read as 3.0. Integers beyond 2^53 may round in the
// conversion.
double Reader<double>::read(toml::node& v) {
    if (const toml::value<double>* d = v.as_floating_point()) return d->get();
    const toml::value<std::int64_t>* n = v.as_integer();
    if (!n) decline();
    return static_cast<double>(n->get());
}

// Labels alone are read here; a selector with expressions goes through
// its JSON value to the one selector reader.
cv_core::selector::Selector Reader<cv_core::selector::Selector>::read(toml::node& v) {
    toml::table* table = v.as_table();
    if (!table) decline();
    cv_core::selector::Selector out;
    // The table iterates its keys in byte order, so matchExpressions comes before matchLabels ('E'
    // sorts before 'L'). The JSON route below therefore sees the whole table with its label
    // strings still in place; visiting labels first would have moved them out.
    for (auto&& [field, member] : *table) {
        if (field.str() == "matchLabels") {
            toml::table* labels = member.as_table();
            if (!labels) decline();
            for (auto&& [key, label] : *labels) {
                if (!cv_core::selector::is_label_key(key.str())) decline();
                // Keys arrive sorted, so the end is the right hint and each insert is cheap. The
                // key is copied, the label's text moved.
                out.matchLabels.emplace_hint(out.matchLabels.end(), key.str(), take_string(label));
            }
        } else if (field.str() == "matchExpressions") {
            try {
                // Converts the whole selector table, not just this member, and returns at once, so
                // the labels are read by that reader as well.
                return cv_core::selector::from_value(take_json(v));
            } catch (const cv_core::Error&) {
                decline();
            }
        } else {
            decline();
        }
    }
    // An empty table ends here with a default-built selector.
    return out;
}

// Reads the word through the enum's own reader, then converts the result to the AgentKind class.
cv_core::AgentKind Reader<cv_core::AgentKind>::read(toml::node& v) {
    return Reader<cv_core::AgentKind::Value>::read(v);
}

// Matches each key of the table to a field description and lets that entry write into the
// type-erased record. `record` must point to the type that `desc` describes, since the field
// readers cast it back unchecked. On a decline it may be half filled and has to be dropped.
void read_record(toml::node& value, const fields::RecordDesc& desc, void* record) {
    toml::table* table = value.as_table();
    if (!table) decline();  // a record may also be written as an array
    const auto fields = desc.fields;
    std::bitset<64> given;
    // One bit per field: 64 fields use bits 0 to 63. A longer table would make given.set throw
    // std::out_of_range, which the entry's catch does not handle.
    if (fields.size() > given.size()) decline();
    for (auto&& [key, entry] : *table) {
        std::size_t i = 0;
        while (i < fields.size() && fields[i].name != key.str()) ++i;
        // The search ran off the end, so the key names no field of this record.
        if (i == fields.size()) decline();
        fields[i].read_direct(entry, record);
        given.set(i);
    }
    // Runs after all keys are seen, as a required field can only be known missing then. Optional
    // fields not given keep the defaults already in the record.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].required && !given.test(i)) decline();
    }
}

}  // namespace direct

namespace {

using direct::decline;
using direct::take_string;

// The table that `value` is, whose keys are all among `allowed`.
toml::table& allowed_table(toml::node& value, std::initializer_list<std::string_view> allowed) {
    toml::table* table = value.as_table();
    if (!table) decline();
    for (auto&& [key, entry] : *table) {
        if (std::find(allowed.begin(), allowed.end(), key.str()) == allowed.end()) decline();
    }
    return *table;
}

template <class T>
T read_as(toml::node& value) {
    return direct::Reader<T>::read(value);
}

// Runs a reader that words its refusal as a cv_core::Error.
template <class F>
decltype(auto) or_decline(F&& fn) {
    // Only cv_core::Error is turned into a decline; a Declined thrown inside passes through
    // unchanged, as do other exceptions.
    try {
        return std::forward<F>(fn)();
    } catch (const cv_core::Error&) {
        decline();
    }
}

cv_core::AgentKind agent_kind(toml::table& spec) {
    toml::node* v = spec.get("agentKind");
    if (!v) decline();
    const cv_core::AgentKind kind = read_as<cv_core::AgentKind>(*v);
    // The word itself reads well as an AgentKind, but specs that carry an agentKind may not name
    // this one here.
    if (kind == cv_core::AgentKind::CorvaneAgent) decline();
    return kind;
}

UsableBy usable_by(toml::table& spec) {
    UsableBy out;
    toml::node* v = spec.get("usableBy");
    // A missing table gives the same result as an empty one: a default-built UsableBy.
    if (!v) return out;
    toml::table& table = allowed_table(*v, {"teams"});
    if (toml::node* teams = table.get("teams")) out.teams = read_as<StringList>(*teams);
    return out;
}

std::optional<std::string> optional_text(toml::table& table, std::string_view key) {
    toml::node* v = table.get(key);
    if (!v) return std::nullopt;
    return take_string(*v);
}

Instance read_instance(toml::node& value) {
    toml::table& table = allowed_table(value, {"ensure", "options", "merge", "raw", "notes"});
    Instance instance;
    if (toml::node* ensure = table.get("ensure")) {
        // Borrows the text without moving it, as it is only compared.
        const std::string* text = ensure->is_string() ? &ensure->as_string()->get() : nullptr;
        if (!text) decline();
        if (*text == "present") {
            instance.ensure = Ensure::present;
        } else if (*text == "absent") {
            instance.ensure = Ensure::absent;
        } else {
            decline();
        }
    }
    if (toml::node* options = table.get("options")) {
        if (!options->is_table()) decline();
        instance.options = direct::take_json(*options);
    }
    if (toml::node* merge = table.get("merge")) {
        toml::table* entries = merge->as_table();
        if (!entries) decline();
        for (auto&& [key, directive] : *entries) {
            // "append" is the sole directive accepted, so only the split key needs to be kept in
            // the instance.
            if (!directive.is_string() || directive.as_string()->get() != "append") decline();
            instance.merge.insert(or_decline([&] { return split_key(key.str()); }));
        }
    }
    instance.raw = optional_text(table, "raw");
    instance.notes = optional_text(table, "notes");
    return instance;
}

Instances read_instances(toml::node& value) {
    toml::table* table = value.as_table();
    if (!table) decline();
    Instances out;
    for (auto&& [key, entry] : *table) out.emplace_hint(out.end(), key.str(), read_instance(entry));
    return out;
}

TemplateInstances read_template_instances(toml::node& value) {
    toml::table* table = value.as_table();
    if (!table) decline();
    TemplateInstances out;
    for (auto&& [key, entry] : *table) {
        toml::table* fields = entry.as_table();
        // read_instance would accept ensure and merge, but a TemplateInstance has nowhere to carry
        // them, so they must be refused before it runs.
        if (!fields || fields->contains("ensure") || fields->contains("merge")) decline();
        std::optional<ForEach> for_each;
        if (auto at = fields->find("forEach"); at != fields->end()) {
            for_each = direct::read_for_each(at->second);
            // forEach is not among the keys read_instance allows, so it has to be read and removed
            // before the same table is handed on.
            fields->erase(at);
        }
        Instance instance = read_instance(entry);
        TemplateInstance t;
        t.options = std::move(instance.options);
        t.raw = std::move(instance.raw);
        t.notes = std::move(instance.notes);
        t.for_each = std::move(for_each);
        out.emplace_hint(out.end(), key.str(), std::move(t));
    }
    return out;
}

// Precedence, agentKind and selector must be given; other keys keep the Layer's defaults when
// absent. Two checks depend on order: the shared-key check needs both tag maps read, and upgradeTo
// needs the agent kind.
Layer read_layer(toml::node& value) {
    toml::table& spec = allowed_table(value, {"precedence", "agentKind", "agentVersions", "routes", "selector", "tags",
                                              "tagsFromLabels", "upgradeTo", "useDefaults", "uses", "instances"});
    Layer layer;
    // Any TOML integer fits the precedence.
    const toml::node* precedence = spec.get("precedence");
    if (!precedence || !precedence->is_integer()) decline();
    layer.precedence = precedence->as_integer()->get();
    layer.agent_kind = agent_kind(spec);
    if (toml::node* v = spec.get("agentVersions")) {
        std::string text = take_string(*v);
        layer.agent_versions = or_decline([&] { return parse_agent_versions(text); });
    }
    toml::node* selector = spec.get("selector");
    if (!selector) decline();
    layer.selector = read_as<cv_core::selector::Selector>(*selector);
    if (toml::node* v = spec.get("tags")) layer.tags = read_as<StringMap>(*v);
    if (toml::node* v = spec.get("tagsFromLabels")) layer.tags_from_labels = read_as<StringMap>(*v);
    // Compares the two finished maps, so it must stay below both reads.
    if (first_shared_key(layer.tags_from_labels, layer.tags)) decline();
    if (toml::node* v = spec.get("upgradeTo")) {
        if (layer.agent_kind != cv_core::AgentKind::ElasticAgent) decline();
        std::string text = take_string(*v);
        // Parsed only to validate; the parsed version is discarded and the original text is
        // stored.
        or_decline([&] { semver::Version::parse(text); });
        layer.upgrade_to = std::move(text);
    }
    if (toml::node* v = spec.get("useDefaults")) layer.use_defaults = direct::read_use_defaults(*v);
    if (toml::node* v = spec.get("uses")) layer.uses = direct::read_uses(*v);
    if (toml::node* v = spec.get("routes")) layer.routes = read_as<StringList>(*v);
    if (toml::node* v = spec.get("instances")) layer.instances = read_instances(*v);
    return layer;
}

Route read_route(toml::node& value) {
    toml::table& spec = allowed_table(value, {"agentKind", "usableBy", "output"});
    Route route;
    route.agent_kind = agent_kind(spec);
    route.usable_by = usable_by(spec);
    toml::node* output = spec.get("output");
    // Only the outer shape is checked; the table's contents are kept as JSON.
    if (!output || !output->is_table()) decline();
    route.output = direct::take_json(*output);
    return route;
}

// Only agentKind must be given; the rest may be left out.
Template read_template(toml::node& value) {
    toml::table& spec = allowed_table(value, {"agentKind", "usableBy", "useTag", "params", "instances", "alerts"});
    Template t;
    t.agent_kind = agent_kind(spec);
    t.use_tag = optional_text(spec, "useTag");
    if (toml::node* v = spec.get("params")) t.params = direct::read_params(*v);
    if (toml::node* v = spec.get("alerts")) t.alerts = direct::read_alerts(*v);
    t.usable_by = usable_by(spec);
    if (toml::node* v = spec.get("instances")) t.instances = read_template_instances(*v);
    return t;
}

SettingsBody read_settings(std::string_view name, toml::node& spec) {
    // The case numbers must stay in step with settings_index. A result outside 0 to 7 falls out of
    // the switch and declines.
    switch (settings_index(name)) {
        case 0: return direct::read_telegraf_settings(spec);
        case 1: return direct::read_elastic_settings(spec);
        case 2: return direct::read_vector_settings(spec);
        case 3: return direct::read_logstash_settings(spec);
        case 4: return direct::read_journey_settings(spec);
        case 5: return direct::read_retention_settings(spec);
        case 6: return direct::read_assistant_settings(spec);
        case 7: return direct::read_alerting_settings(spec);
    }
    decline();
}

// `name` matters for Settings alone, where it selects the body type.
SpecBody read_spec(cv_core::SpecKind kind, std::string_view name, toml::node& spec) {
    switch (kind) {
        case cv_core::SpecKind::Layer: return read_layer(spec);
        case cv_core::SpecKind::Route: return read_route(spec);
        case cv_core::SpecKind::Secret: return direct::read_secret(spec);
        case cv_core::SpecKind::Journey: return direct::read_journey(spec);
        case cv_core::SpecKind::RolloutPolicy: return direct::read_rollout_policy(spec);
        case cv_core::SpecKind::ApprovalPolicy: return direct::read_approval_policy(spec);
        case cv_core::SpecKind::Settings: return read_settings(name, spec);
        case cv_core::SpecKind::Placement: return direct::read_placement(spec);
        case cv_core::SpecKind::Template: return read_template(spec);
        case cv_core::SpecKind::Targets: return direct::read_targets(spec);
    }
    decline();
}

SpecObject read_whole(toml::table& document) {
    for (auto&& [key, entry] : document) {
        const std::string_view k = key.str();
        if (k != "apiVersion" && k != "kind" && k != "metadata" && k != "spec") decline();
    }
    const toml::node* version = document.get("apiVersion");
    // The text must equal api_version exactly.
    if (!version || !version->is_string() || version->as_string()->get() != api_version) decline();
    const toml::node* kind_text = document.get("kind");
    if (!kind_text || !kind_text->is_string()) decline();
    const cv_core::SpecKind kind = or_decline([&] { return cv_core::SpecKind::from_str(kind_text->as_string()->get()); });
    toml::node* metadata_value = document.get("metadata");
    if (!metadata_value) decline();
    Metadata metadata = direct::read_metadata(*metadata_value);
    // A document without a spec reads an empty table, which the long way does.
    toml::node* spec = document.get("spec");
    if (!spec) decline();
    // Metadata is read before the spec because its name may choose the reader, and it is moved
    // into the result only after this call, while the view of the name is no longer needed.
    SpecBody body = read_spec(kind, metadata.name, *spec);
    return SpecObject{kind, std::move(metadata), std::move(body)};
}

}  // namespace

std::optional<SpecObject> read_document_direct(toml::table& document) {
    // Checked before any string is taken, because the readers below rely on the limits holding and
    // do not test them again.
    if (!parse::within_limits(document)) return std::nullopt;
    try {
        return read_whole(document);
    } catch (const direct::Declined&) {
        // Some strings may already have been moved out and forEach entries erased, so the caller
        // cannot count on `document` still holding its original values after a nullopt.
        return std::nullopt;
    }
}

}  // namespace cv_spec::objects
