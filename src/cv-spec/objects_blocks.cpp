/*
 * Describes each building block of a spec, such as metadata, template uses, parameters and alerts,
 * by a table that ties its members to document keys. Generic readers and writers work from these
 * tables, so the functions below are thin, named entry points to them. Values come in from JSON or
 * straight from the TOML reader's tree, and go out as JSON or into the canonical tree. The
 * specialisations stand above those functions because C++ requires them to be declared before the
 * templates that use them are instantiated.
 */
#include "cv-spec/objects_blocks.hpp"

#include "cv-spec/objects_direct.hpp"
#include "cv-spec/objects_read.hpp"
#include "cv-spec/objects_write.hpp"

#include <array>

namespace cv_spec::objects {

using nlohmann::json;
using namespace read;
using namespace write;

namespace fields {

// The string in each entry is the key in the document and the member pointer is where the value
// lives. A member can therefore be renamed freely, but changing a string changes the file format.
template <>
struct RecordTraits<Metadata> {
    static constexpr FieldDesc fields[] = {
        required<&Metadata::name>("name"),
        required<&Metadata::owner>("owner"),
        field<&Metadata::description, if_set>("description"),
        field<&Metadata::labels, if_not_empty>("labels"),
    };
    static constexpr RecordDesc desc{"Metadata", fields};
};

// Only the template is required. The member is called template_ because the plain word is reserved
// in C++; the document key has no underscore.
template <>
struct RecordTraits<Use> {
    static constexpr FieldDesc fields[] = {
        required<&Use::template_>("template"),
        field<&Use::with, if_not_empty>("with"),
        field<&Use::tags, if_not_empty>("tags"),
        field<&Use::alert_labels, if_not_empty>("alertLabels"),
        field<&Use::notes, if_set>("notes"),
    };
    static constexpr RecordDesc desc{"Use", fields};
};

// Nothing is required here. Both keys are spelled as in Use, so keep the spellings equal if either
// one changes.
template <>
struct RecordTraits<UseDefaults> {
    static constexpr FieldDesc fields[] = {
        field<&UseDefaults::tags, if_not_empty>("tags"),
        field<&UseDefaults::alert_labels, if_not_empty>("alertLabels"),
    };
    static constexpr RecordDesc desc{"UseDefaults", fields};
};

// Read for template instances only after parse_template_instances has taken the forEach value out
// of the instance table.
template <>
struct RecordTraits<ForEach> {
    static constexpr FieldDesc fields[] = {
        required<&ForEach::param>("param"),
        field<&ForEach::tag, if_set>("tag"),
    };
    static constexpr RecordDesc desc{"ForEach", fields};
};

// Two things are called required here: the helper that marks type as mandatory, and the record's
// own member of that name, which is an optional key of the document.
template <>
struct RecordTraits<Param> {
    static constexpr FieldDesc fields[] = {
        required<&Param::type>("type"),
        field<&Param::required, if_true>("required"),
        field<&Param::default_, if_set>("default"),
        field<&Param::values, if_not_empty>("values"),
        field<&Param::alert, if_true>("alert"),
        field<&Param::description, if_set>("description"),
    };
    static constexpr RecordDesc desc{"Param", fields};
};

// Both expr and absent are optional on their own, and this table sets no rule between them; window
// and for must be given.
template <>
struct RecordTraits<Alert> {
    static constexpr FieldDesc fields[] = {
        field<&Alert::expr, if_set>("expr"),
        field<&Alert::absent, if_set>("absent"),
        required<&Alert::window>("window"),
        required<&Alert::for_>("for"),
        field<&Alert::summary, if_set>("summary"),
        field<&Alert::description, if_set>("description"),
        field<&Alert::labels, if_not_empty>("labels"),
    };
    static constexpr RecordDesc desc{"Alert", fields};
};

}  // namespace fields

// --- Reading --------------------------------------------------------------

Metadata Metadata::deserialize(const json& value) {
    // The new error is built from the message alone, which is what drops the path. It is still a
    // ReadError, so callers that catch that type are not affected.
    try {
        return Reader<Metadata>::read(value);
    } catch (const ReadError& e) {
        // Metadata errors are reported without a path.
        throw ReadError(e.message());
    }
}

// Errors pass through unchanged; parse_template_instances puts the instance key and "forEach" in
// front of them.
ForEach ForEach::deserialize(const json& value) { return Reader<ForEach>::read(value); }

// These plain functions let other sources read the blocks without seeing the field tables, which
// are defined in this source and not in the header.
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

// Each record has two writers: serialize returns a JSON value, put adds the record under a key of
// the canonical tree. Both start from the same record type, so a new field belongs in its table
// above and not in these functions.
json Metadata::serialize() const { return to_value(*this); }
void Metadata::put(canonical::Tree& out, std::string_view key) const { Writer<Metadata>::put(out, key, *this); }
json Use::serialize() const { return to_value(*this); }
void Use::put(canonical::Tree& out, std::string_view key) const { Writer<Use>::put(out, key, *this); }
json UseDefaults::serialize() const { return to_value(*this); }
void UseDefaults::put(canonical::Tree& out, std::string_view key) const { Writer<UseDefaults>::put(out, key, *this); }
json ForEach::serialize() const { return to_value(*this); }
// Called by put_template_instances while the table of the instance is still open, so the record
// lands inside that instance.
void ForEach::put(canonical::Tree& out, std::string_view key) const { Writer<ForEach>::put(out, key, *this); }
json Param::serialize() const { return to_value(*this); }
void Param::put(canonical::Tree& out, std::string_view key) const { Writer<Param>::put(out, key, *this); }
json Alert::serialize() const { return to_value(*this); }
void Alert::put(canonical::Tree& out, std::string_view key) const { Writer<Alert>::put(out, key, *this); }

// The lists and maps are plain containers without member functions of their own, hence free
// functions in place of serialize and put.
json string_list_to_json(const StringList& list) { return to_value(list); }
json string_map_to_json(const StringMap& map) { return to_value(map); }
json use_map_to_json(const std::map<std::string, Use>& uses) { return to_value(uses); }
json param_map_to_json(const std::map<std::string, Param>& params) { return to_value(params); }
json alert_map_to_json(const std::map<std::string, Alert>& alerts) { return to_value(alerts); }

// The key is the name under which the whole list or map is placed, not a key within it.
void put_string_list(canonical::Tree& out, std::string_view key, const StringList& list) {
    Writer<StringList>::put(out, key, list);
}
void put_string_map(canonical::Tree& out, std::string_view key, const StringMap& map) {
    Writer<StringMap>::put(out, key, map);
}
void put_use_map(canonical::Tree& out, std::string_view key, const std::map<std::string, Use>& uses) {
    Writer<std::map<std::string, Use>>::put(out, key, uses);
}
void put_param_map(canonical::Tree& out, std::string_view key, const std::map<std::string, Param>& params) {
    Writer<std::map<std::string, Param>>::put(out, key, params);
}
void put_alert_map(canonical::Tree& out, std::string_view key, const std::map<std::string, Alert>& alerts) {
    Writer<std::map<std::string, Alert>>::put(out, key, alerts);
}

// --- Reading straight from the TOML reader's tree ---------------------------

Metadata direct::read_metadata(toml::node& value) { return direct::Reader<Metadata>::read(value); }
// These take the node by non-const reference, so a caller should not count on the tree being
// unchanged afterwards. The results are returned by value. They are built by direct::Reader, a
// separate template from the Reader used for JSON, so a change to the reading rules has to be
// considered in both.
ForEach direct::read_for_each(toml::node& value) { return direct::Reader<ForEach>::read(value); }
UseDefaults direct::read_use_defaults(toml::node& value) { return direct::Reader<UseDefaults>::read(value); }
std::map<std::string, Use> direct::read_uses(toml::node& value) { return direct::Reader<std::map<std::string, Use>>::read(value); }
std::map<std::string, Param> direct::read_params(toml::node& value) { return direct::Reader<std::map<std::string, Param>>::read(value); }
std::map<std::string, Alert> direct::read_alerts(toml::node& value) { return direct::Reader<std::map<std::string, Alert>>::read(value); }

}  // namespace cv_spec::objects
