#include "cv-spec/objects_blocks.hpp"

#include "cv-spec/objects_read.hpp"
#include "cv-spec/objects_write.hpp"

#include <array>

namespace cv_spec::objects {

using nlohmann::json;
using namespace read;
using namespace write;

namespace read {

template <>
struct RecordTraits<Metadata> {
    static constexpr FieldDesc fields[] = {
        required<&Metadata::name>("name"),
        required<&Metadata::owner>("owner"),
        field<&Metadata::description>("description"),
        field<&Metadata::labels>("labels"),
    };
    static constexpr RecordDesc desc{"Metadata", fields};
};

template <>
struct RecordTraits<Use> {
    static constexpr FieldDesc fields[] = {
        required<&Use::template_>("template"),
        field<&Use::with>("with"),
        field<&Use::tags>("tags"),
        field<&Use::alert_labels>("alertLabels"),
        field<&Use::notes>("notes"),
    };
    static constexpr RecordDesc desc{"Use", fields};
};

template <>
struct RecordTraits<UseDefaults> {
    static constexpr FieldDesc fields[] = {
        field<&UseDefaults::tags>("tags"),
        field<&UseDefaults::alert_labels>("alertLabels"),
    };
    static constexpr RecordDesc desc{"UseDefaults", fields};
};

template <>
struct RecordTraits<ForEach> {
    static constexpr FieldDesc fields[] = {
        required<&ForEach::param>("param"),
        field<&ForEach::tag>("tag"),
    };
    static constexpr RecordDesc desc{"ForEach", fields};
};

template <>
struct RecordTraits<Param> {
    static constexpr FieldDesc fields[] = {
        required<&Param::type>("type"),
        field<&Param::required>("required"),
        field<&Param::default_>("default"),
        field<&Param::values>("values"),
        field<&Param::alert>("alert"),
        field<&Param::description>("description"),
    };
    static constexpr RecordDesc desc{"Param", fields};
};

template <>
struct RecordTraits<Alert> {
    static constexpr FieldDesc fields[] = {
        field<&Alert::expr>("expr"),
        field<&Alert::absent>("absent"),
        required<&Alert::window>("window"),
        required<&Alert::for_>("for"),
        field<&Alert::summary>("summary"),
        field<&Alert::description>("description"),
        field<&Alert::labels>("labels"),
    };
    static constexpr RecordDesc desc{"Alert", fields};
};

}  // namespace read

// --- Reading --------------------------------------------------------------

Metadata Metadata::deserialize(const json& value) {
    try {
        return Reader<Metadata>::read(value);
    } catch (const ReadError& e) {
        // Metadata errors are reported without a path.
        throw ReadError(e.message());
    }
}

ForEach ForEach::deserialize(const json& value) { return Reader<ForEach>::read(value); }

StringList from_value_string_list(const json& value) { return Reader<StringList>::read(value); }
StringMap from_value_string_map(const json& value) { return Reader<StringMap>::read(value); }
std::map<std::string, Use> from_value_uses(const json& value) {
    return Reader<std::map<std::string, Use>>::read(value);
}
UseDefaults from_value_use_defaults(const json& value) { return Reader<UseDefaults>::read(value); }
std::map<std::string, Param> from_value_params(const json& value) {
    return Reader<std::map<std::string, Param>>::read(value);
}
std::map<std::string, Alert> from_value_alerts(const json& value) {
    return Reader<std::map<std::string, Alert>>::read(value);
}

// --- Writing --------------------------------------------------------------

json serialize(ParamType type) { return to_value(type); }

json Metadata::serialize() const {
    json out = json::object();
    put(out, "name", name);
    put(out, "owner", owner);
    put_if_set(out, "description", description);
    put_if_not_empty(out, "labels", labels);
    return out;
}

json Use::serialize() const {
    json out = json::object();
    put(out, "template", template_);
    put_if_not_empty(out, "with", with);
    put_if_not_empty(out, "tags", tags);
    put_if_not_empty(out, "alertLabels", alert_labels);
    put_if_set(out, "notes", notes);
    return out;
}

json UseDefaults::serialize() const {
    json out = json::object();
    put_if_not_empty(out, "tags", tags);
    put_if_not_empty(out, "alertLabels", alert_labels);
    return out;
}

json ForEach::serialize() const {
    json out = json::object();
    put(out, "param", param);
    put_if_set(out, "tag", tag);
    return out;
}

json Param::serialize() const {
    json out = json::object();
    out["type"] = objects::serialize(type);
    put_if_true(out, "required", required);
    put_if_set(out, "default", default_);
    put_if_not_empty(out, "values", values);
    put_if_true(out, "alert", alert);
    put_if_set(out, "description", description);
    return out;
}

json Alert::serialize() const {
    json out = json::object();
    put_if_set(out, "expr", expr);
    put_if_set(out, "absent", absent);
    put(out, "window", window);
    put(out, "for", for_);
    put_if_set(out, "summary", summary);
    put_if_set(out, "description", description);
    put_if_not_empty(out, "labels", labels);
    return out;
}

json string_list_to_json(const StringList& list) { return to_value(list); }
json string_map_to_json(const StringMap& map) { return to_value(map); }
json use_map_to_json(const std::map<std::string, Use>& uses) { return to_value(uses); }
json param_map_to_json(const std::map<std::string, Param>& params) { return to_value(params); }
json alert_map_to_json(const std::map<std::string, Alert>& alerts) { return to_value(alerts); }

}  // namespace cv_spec::objects
