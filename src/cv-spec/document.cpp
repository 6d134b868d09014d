/*
 * Converts whole spec documents between JSON and typed objects, and lays objects out in the
 * canonical writer's tree. Reading checks the top-level keys, version and kind, then reads the
 * metadata, whose name is needed to choose a Settings body, and last the spec. Writing visits the
 * body variant with one of two visitors, one returning JSON and one filling the tree; a new kind
 * of body has to work with both. Each read level adds its key in front of an error on the way up.
 */
#include "cv-spec/document.hpp"

#include <array>

#include "cv-core/text.hpp"
#include "cv-spec/hand_read.hpp"

namespace cv_spec::objects {

using cv_core::SpecKind;
using nlohmann::json;

namespace {

// The case numbers are positions in settings_names, so both lists must change together. "vector"
// has index 2 and reaches the vector reader; an unknown name gives 8, matches no case and is
// refused with the list of names.
SettingsBody read_settings(std::string_view name, const json& spec) {
    switch (settings_index(name)) {
        case 0: return from_value_telegraf_settings(spec);
        case 1: return from_value_elastic_settings(spec);
        case 2: return from_value_vector_settings(spec);
        case 3: return from_value_logstash_settings(spec);
        case 4: return from_value_journey_settings(spec);
        case 5: return from_value_retention_settings(spec);
        case 6: return from_value_assistant_settings(spec);
        case 7: return from_value_alerting_settings(spec);
    }
    refuse("unknown Settings object " + cv_core::text::quoted(name) + "; expected one of " +
           cv_core::text::join(settings_names, ", "));
}

// Layer, Route and Template bodies are written here; every other kind by its record.
struct BodyWriter {
    // For these types the plain overloads win over the template below, which would need a
    // serialize() member on the body.
    json operator()(const Layer& layer) const { return layer_to_json(layer); }
    json operator()(const Route& route) const { return route_to_json(route); }
    json operator()(const Template& t) const { return template_to_json(t); }
    json operator()(const SettingsBody& settings) const {
        // A settings body is a variant inside the variant, so it takes a second visit to reach the
        // record.
        return std::visit([](const auto& record) { return record.serialize(); }, settings);
    }
    template <class R>
    json operator()(const R& record) const {
        return record.serialize();
    }
};

// The same bodies into the canonical writer's tree, under "spec".
struct BodyPutter {
    // A reference: the visitor adds to the caller's tree, which must have an object open at that
    // point.
    canonical::Tree& out;

    void operator()(const Layer& layer) const { put_layer(out, "spec", layer); }
    void operator()(const Route& route) const { put_route(out, "spec", route); }
    void operator()(const Template& t) const { put_template(out, "spec", t); }
    void operator()(const SettingsBody& settings) const {
        // Unwraps the inner variant as BodyWriter does, so the settings record itself sits under
        // "spec" with no level for the alternative.
        std::visit([&](const auto& record) { record.put(out, "spec"); }, settings);
    }
    template <class R>
    void operator()(const R& record) const {
        record.put(out, "spec");
    }
};

}  // namespace

std::size_t settings_index(std::string_view name) {
    std::size_t index = 0;
    while (index < settings_names.size() && settings_names[index] != name) ++index;
    // Equals settings_names.size() when the loop ran out, so callers must check before using it as
    // an index. The match is exact, including case.
    return index;
}

SpecBody parse_spec(SpecKind kind, std::string_view name, const json& spec) {
    // The record readers report where inside the value they stopped; their
    // error text (location, ": ", message) is the message handed up.
    return with_prefix("", [&]() -> SpecBody {
        // Each branch yields a different type; the lambda's declared SpecBody return type turns
        // them into the one variant. A branch must return the body that belongs to its kind, since
        // SpecObject relies on the two agreeing.
        switch (kind) {
            case SpecKind::Layer: return read_layer(spec);
            case SpecKind::Route: return read_route(spec);
            case SpecKind::Secret: return Secret::deserialize(spec);
            case SpecKind::Journey: return Journey::deserialize(spec);
            case SpecKind::RolloutPolicy: return RolloutPolicy::deserialize(spec);
            case SpecKind::ApprovalPolicy: return ApprovalPolicy::deserialize(spec);
            case SpecKind::Settings: return read_settings(name, spec);
            case SpecKind::Placement: return Placement::deserialize(spec);
            case SpecKind::Template: return read_template(spec);
            case SpecKind::Targets: return Targets::deserialize(spec);
        }
        // Reached only when the kind matches none of the cases.
        refuse("unknown spec kind");
    });
}

SpecObject parse_document(const json& document) {
    if (!document.is_object()) refuse("document must be a table");
    // Unknown keys are looked for before missing ones, so a misspelt "apiversion" is named as
    // unknown instead of being reported as a missing apiVersion.
    for (auto it = document.begin(); it != document.end(); ++it) {
        const std::string& key = it.key();
        if (key != "apiVersion" && key != "kind" && key != "metadata" && key != "spec") {
            refuse("unknown top-level key " + cv_core::text::quoted(key));
        }
    }
    const json* version = find_key(document, "apiVersion");
    // A version of another type, such as the number 1, gets the same message as an absent one.
    if (!version || !version->is_string()) refuse("missing apiVersion");
    if (*version != api_version) {
        refuse("unsupported apiVersion " + cv_core::text::quoted(version->get<std::string>()) + ", expected " +
               cv_core::text::quoted(api_version));
    }
    const json* kind_text = find_key(document, "kind");
    if (!kind_text || !kind_text->is_string()) refuse("missing kind");
    const std::string& text = kind_text->get_ref<const std::string&>();
    // Only a starting value: either from_str replaces it or the catch block refuses the document.
    SpecKind kind = SpecKind::Layer;
    try {
        kind = SpecKind::from_str(text);
    } catch (const cv_core::Error&) {
        refuse("unknown SpecKind " + cv_core::text::quoted(text));  // documents quote the text they name
    }
    const json* metadata_value = find_key(document, "metadata");
    if (!metadata_value) refuse("missing [metadata]");
    // Must come before the spec, because parse_spec needs metadata.name to choose among the
    // Settings bodies.
    Metadata metadata = with_prefix("metadata: ", [&] { return Metadata::deserialize(*metadata_value); });
    const json* spec = find_key(document, "spec");
    // Stands in for an absent spec, so the kind's own reader decides whether an empty table will
    // do. A spec that is present but null is passed on as it is.
    static const json no_spec = json::object();
    SpecBody body = with_prefix("spec: ", [&] { return parse_spec(kind, metadata.name, spec ? *spec : no_spec); });
    // The metadata is moved only here, after parse_spec has used its name.
    return SpecObject{kind, std::move(metadata), std::move(body)};
}

json spec_to_json(const SpecBody& body) {
    return std::visit(BodyWriter{}, body);
}

json to_json(const SpecObject& object) {
    json out = json::object();
    out["apiVersion"] = api_version;
    out["kind"] = std::string(object.kind.fmt());
    out["metadata"] = object.metadata.serialize();
    out["spec"] = spec_to_json(object.body);
    return out;
}

// Has to stay in step with to_json: a top-level key added to one belongs in the other. The keys
// are put in byte order (apiVersion, kind, metadata, spec), the order in which a JSON object gives
// them. The object must outlive the tree's use and stay unchanged meanwhile.
void to_tree(const SpecObject& object, canonical::Tree& out) {
    out.clear();
    // The root has no key of its own, hence the empty one. Everything up to end() becomes its
    // content.
    out.begin_object({});
    out.string("apiVersion", api_version);
    out.string("kind", object.kind.fmt());
    object.metadata.put(out, "metadata");
    std::visit(BodyPutter{out}, object.body);
    out.end();
}

}  // namespace cv_spec::objects
