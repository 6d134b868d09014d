/*
 * Maps the Placement and Targets bodies, with the records nested in Targets, to and from documents
 * by means of one field table per record. `deserialize` reads JSON and `direct::read_*` reads a
 * TOML tree; only the two outer bodies have these entry points, and nested records are read
 * through their parent's table. `serialize` and `put` walk the same tables in the other direction,
 * so a row change affects reading and writing together.
 */
#include "cv-spec/objects_targets.hpp"

#include "cv-spec/objects_direct.hpp"
#include "cv-spec/objects_read.hpp"
#include "cv-spec/objects_write.hpp"

#include <array>

namespace cv_spec::objects {

using nlohmann::json;
using namespace read;
using namespace write;

namespace fields {

template <>
struct RecordTraits<Placement> {
    // `among`, `count` and `label` have to be given, so the `count` default of 0 in the struct
    // does not stand in for a missing key. `spread` and `grace` are simply omitted when unset.
    static constexpr FieldDesc fields[] = {
        required<&Placement::among>("among"),
        required<&Placement::count>("count"),
        field<&Placement::spread, if_set>("spread"),
        required<&Placement::label>("label"),
        field<&Placement::grace, if_set>("grace"),
    };
    static constexpr RecordDesc desc{"Placement", fields};
};

template <>
struct RecordTraits<UsableBy> {
    // On its own an empty record writes `{"teams": []}`. Inside `Targets` the whole `usableBy` key
    // is dropped in that case.
    static constexpr FieldDesc fields[] = {
        field<&UsableBy::teams, always>("teams"),
    };
    static constexpr RecordDesc desc{"UsableBy", fields};
};

template <>
struct RecordTraits<TargetLimits> {
    // A limit set to 0 still counts as set, so `Targets` then writes `limits` with, for example,
    // `"removedMin": 0`.
    static constexpr FieldDesc fields[] = {
        field<&TargetLimits::removed_percent, if_set>("removedPercent"),
        field<&TargetLimits::removed_min, if_set>("removedMin"),
    };
    static constexpr RecordDesc desc{"TargetLimits", fields};
};

template <>
struct RecordTraits<HostsSource> {
    static constexpr FieldDesc fields[] = {
        required<&HostsSource::selector>("selector"),
    };
    static constexpr RecordDesc desc{"HostsSource", fields};
};

template <>
struct RecordTraits<TargetSource> {
    // An empty source passes at this level, since no row is required. `object` is an enum written
    // as its word, so `record_host` appears as `record:host`.
    static constexpr FieldDesc fields[] = {
        field<&TargetSource::connection, if_set>("connection"),
        field<&TargetSource::object, if_set>("object"),
        field<&TargetSource::network_view, if_set>("networkView"),
        field<&TargetSource::networks, if_not_empty>("networks"),
        field<&TargetSource::network_attrs, if_not_empty>("networkAttrs"),
        field<&TargetSource::name, if_set>("name"),
        field<&TargetSource::dns_view, if_set>("dnsView"),
        field<&TargetSource::hosts, if_set>("hosts"),
    };
    static constexpr RecordDesc desc{"TargetSource", fields};
};

// A `usableBy` without teams, the key `address` and `limits` with nothing
// set are what a missing key reads as, so they are left out.
template <>
struct RecordTraits<Targets> {
    // `max` is written even at its default: a record with only a source set gives `max` 1000 and
    // `source`, nothing else. Changing the default of `key` would change what documents without
    // that key mean.
    static constexpr FieldDesc fields[] = {
        field<&Targets::usable_by, unless_default>("usableBy"),
        field<&Targets::key, unless_default>("key"),
        field<&Targets::attrs, if_not_empty>("attrs"),
        field<&Targets::max, always>("max"),
        field<&Targets::limits, unless_default>("limits"),
        required<&Targets::source>("source"),
    };
    static constexpr RecordDesc desc{"Targets", fields};
};

}  // namespace fields

Placement Placement::deserialize(const json& value) { return Reader<Placement>::read(value); }
Targets Targets::deserialize(const json& value) { return Reader<Targets>::read(value); }

json Placement::serialize() const { return to_value(*this); }
// As with the other `put` methods, the tree refers to this record's strings, so the record must
// outlive its use.
void Placement::put(canonical::Tree& out, std::string_view key) const { Writer<Placement>::put(out, key, *this); }
json UsableBy::serialize() const { return to_value(*this); }
void UsableBy::put(canonical::Tree& out, std::string_view key) const { Writer<UsableBy>::put(out, key, *this); }
json TargetLimits::serialize() const { return to_value(*this); }
void TargetLimits::put(canonical::Tree& out, std::string_view key) const { Writer<TargetLimits>::put(out, key, *this); }
json HostsSource::serialize() const { return to_value(*this); }
void HostsSource::put(canonical::Tree& out, std::string_view key) const { Writer<HostsSource>::put(out, key, *this); }
json TargetSource::serialize() const { return to_value(*this); }
void TargetSource::put(canonical::Tree& out, std::string_view key) const { Writer<TargetSource>::put(out, key, *this); }
json Targets::serialize() const { return to_value(*this); }
void Targets::put(canonical::Tree& out, std::string_view key) const { Writer<Targets>::put(out, key, *this); }

// --- Reading straight from the TOML reader's tree ---------------------------

Placement direct::read_placement(toml::node& value) { return direct::Reader<Placement>::read(value); }
Targets direct::read_targets(toml::node& value) { return direct::Reader<Targets>::read(value); }

}  // namespace cv_spec::objects
