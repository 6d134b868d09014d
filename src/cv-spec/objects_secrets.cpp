/*
 * Describes the records of secrets and journeys as field tables and binds them to the shared
 * reader and writer templates. Each table gives the key names, the fields that must be present and
 * the condition for writing the others. The same table drives nested records, so a journey is read
 * down through its browser, viewport and secret references in one call. Output goes either to a
 * new JSON value or into a canonical tree under a given key.
 */
#include "cv-spec/objects_secrets.hpp"

#include "cv-spec/objects_direct.hpp"
#include "cv-spec/objects_read.hpp"
#include "cv-spec/objects_write.hpp"

#include <array>

namespace cv_spec::objects {

using nlohmann::json;
using namespace read;
using namespace write;

namespace fields {

// Neither field is required, so `constraints = {}` on a secret is present with charset `any`. That
// is not equal to a secret without constraints, and it is written back with its charset.
template <>
struct RecordTraits<SecretConstraints> {
    static constexpr FieldDesc fields[] = {
        field<&SecretConstraints::charset, always>("charset"),
        field<&SecretConstraints::max_length, if_set>("maxLength"),
    };
    static constexpr RecordDesc desc{"SecretConstraints", fields};
};

// `key` is the optional last field, so an array of connection and path is enough. A null `key`
// counts as absent.
template <>
struct RecordTraits<SecretSource> {
    static constexpr FieldDesc fields[] = {
        required<&SecretSource::connection>("connection"),
        required<&SecretSource::path>("path"),
        field<&SecretSource::key, if_set>("key"),
    };
    static constexpr RecordDesc desc{"SecretSource", fields};
};

// `grant` is required but stands second, so the array form has to give `minAssurance` first, as in
// `"low"` followed by the selector. In the object form a missing `minAssurance` leaves the
// default, low.
template <>
struct RecordTraits<Secret> {
    static constexpr FieldDesc fields[] = {
        field<&Secret::min_assurance, always>("minAssurance"),
        required<&Secret::grant>("grant"),
        field<&Secret::constraints, if_set>("constraints"),
        field<&Secret::source, if_set>("source"),
    };
    static constexpr RecordDesc desc{"Secret", fields};
};

// The zeros in the struct are not defaults a document can rely on: `{"width": 800}` fails with
// "missing field `height`".
template <>
struct RecordTraits<Viewport> {
    static constexpr FieldDesc fields[] = {
        required<&Viewport::width>("width"),
        required<&Viewport::height>("height"),
    };
    static constexpr RecordDesc desc{"Viewport", fields};
};

// A missing `allowHosts` reads as an empty list and is then written out as one, so the output can
// hold a key that the input lacked.
template <>
struct RecordTraits<Browser> {
    static constexpr FieldDesc fields[] = {
        required<&Browser::start_url>("startUrl"),
        field<&Browser::allow_hosts, always>("allowHosts"),
        field<&Browser::viewport, if_set>("viewport"),
    };
    static constexpr RecordDesc desc{"Browser", fields};
};

// Even with a single field the record needs an object or an array; a plain string such as `"x"` is
// refused with "expected struct Desktop".
template <>
struct RecordTraits<Desktop> {
    static constexpr FieldDesc fields[] = {
        required<&Desktop::app>("app"),
    };
    static constexpr RecordDesc desc{"Desktop", fields};
};

template <>
struct RecordTraits<SecretRef> {
    static constexpr FieldDesc fields[] = {
        required<&SecretRef::secret_ref>("secretRef"),
    };
    static constexpr RecordDesc desc{"SecretRef", fields};
};

// `browser` and `desktop` are independent here: reading accepts both, one or neither. `script`
// follows the optional fields, so an array must fill the places before it, with null for an absent
// browser or desktop but an empty map for `secrets`, which does not take null.
template <>
struct RecordTraits<Journey> {
    static constexpr FieldDesc fields[] = {
        required<&Journey::interval>("interval"),
        required<&Journey::timeout>("timeout"),
        required<&Journey::selector>("selector"),
        field<&Journey::browser, if_set>("browser"),
        field<&Journey::desktop, if_set>("desktop"),
        field<&Journey::secrets, if_not_empty>("secrets"),
        required<&Journey::script>("script"),
        field<&Journey::evidence, always>("evidence"),
    };
    static constexpr RecordDesc desc{"Journey", fields};
};

}  // namespace fields

// The record is built from its defaults and returned only when the whole read succeeds, so a
// failure never hands back a partly filled secret.
Secret Secret::deserialize(const json& value) { return Reader<Secret>::read(value); }
// A bad reference is reported with its full path, for example `secrets`, then the entry's name,
// then `secretRef`.
Journey Journey::deserialize(const json& value) { return Reader<Journey>::read(value); }

json SecretConstraints::serialize() const { return to_value(*this); }
void SecretConstraints::put(canonical::Tree& out, std::string_view key) const { Writer<SecretConstraints>::put(out, key, *this); }
json SecretSource::serialize() const { return to_value(*this); }
void SecretSource::put(canonical::Tree& out, std::string_view key) const { Writer<SecretSource>::put(out, key, *this); }
json Secret::serialize() const { return to_value(*this); }
void Secret::put(canonical::Tree& out, std::string_view key) const { Writer<Secret>::put(out, key, *this); }
json Viewport::serialize() const { return to_value(*this); }
void Viewport::put(canonical::Tree& out, std::string_view key) const { Writer<Viewport>::put(out, key, *this); }
json Browser::serialize() const { return to_value(*this); }
void Browser::put(canonical::Tree& out, std::string_view key) const { Writer<Browser>::put(out, key, *this); }
json Desktop::serialize() const { return to_value(*this); }
void Desktop::put(canonical::Tree& out, std::string_view key) const { Writer<Desktop>::put(out, key, *this); }
json SecretRef::serialize() const { return to_value(*this); }
void SecretRef::put(canonical::Tree& out, std::string_view key) const { Writer<SecretRef>::put(out, key, *this); }
json Journey::serialize() const { return to_value(*this); }
void Journey::put(canonical::Tree& out, std::string_view key) const { Writer<Journey>::put(out, key, *this); }

// Takes the map alone, without the journey around it; an empty map is converted too, whereas a
// journey leaves out an empty `secrets`.
json secret_ref_map_to_json(const std::map<std::string, SecretRef>& secrets) { return to_value(secrets); }

// --- Reading straight from the TOML reader's tree ---------------------------

Secret direct::read_secret(toml::node& value) { return direct::Reader<Secret>::read(value); }
// Counterpart of Journey::deserialize for a TOML node, which is taken by non-const reference.
Journey direct::read_journey(toml::node& value) { return direct::Reader<Journey>::read(value); }

}  // namespace cv_spec::objects
