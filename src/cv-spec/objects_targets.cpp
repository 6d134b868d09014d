#include "cv-spec/objects_targets.hpp"

#include "cv-spec/objects_read.hpp"
#include "cv-spec/objects_write.hpp"

#include <array>

namespace cv_spec::objects {

using nlohmann::json;
using namespace read;
using namespace write;

namespace read {

template <>
struct RecordTraits<Placement> {
    static constexpr FieldDesc fields[] = {
        required<&Placement::among>("among"),
        required<&Placement::count>("count"),
        field<&Placement::spread>("spread"),
        required<&Placement::label>("label"),
        field<&Placement::grace>("grace"),
    };
    static constexpr RecordDesc desc{"Placement", fields};
};

template <>
struct RecordTraits<UsableBy> {
    static constexpr FieldDesc fields[] = {
        field<&UsableBy::teams>("teams"),
    };
    static constexpr RecordDesc desc{"UsableBy", fields};
};

template <>
struct RecordTraits<TargetLimits> {
    static constexpr FieldDesc fields[] = {
        field<&TargetLimits::removed_percent>("removedPercent"),
        field<&TargetLimits::removed_min>("removedMin"),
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
    static constexpr FieldDesc fields[] = {
        field<&TargetSource::connection>("connection"),
        field<&TargetSource::object>("object"),
        field<&TargetSource::network_view>("networkView"),
        field<&TargetSource::networks>("networks"),
        field<&TargetSource::network_attrs>("networkAttrs"),
        field<&TargetSource::name>("name"),
        field<&TargetSource::dns_view>("dnsView"),
        field<&TargetSource::hosts>("hosts"),
    };
    static constexpr RecordDesc desc{"TargetSource", fields};
};

template <>
struct RecordTraits<Targets> {
    static constexpr FieldDesc fields[] = {
        field<&Targets::usable_by>("usableBy"),
        field<&Targets::key>("key"),
        field<&Targets::attrs>("attrs"),
        field<&Targets::max>("max"),
        field<&Targets::limits>("limits"),
        required<&Targets::source>("source"),
    };
    static constexpr RecordDesc desc{"Targets", fields};
};

}  // namespace read

Placement Placement::deserialize(const json& value) { return Reader<Placement>::read(value); }
Targets Targets::deserialize(const json& value) { return Reader<Targets>::read(value); }

json Placement::serialize() const {
    json out = json::object();
    put(out, "among", among);
    put(out, "count", count);
    put_if_set(out, "spread", spread);
    put(out, "label", label);
    put_if_set(out, "grace", grace);
    return out;
}

json UsableBy::serialize() const {
    json out = json::object();
    put(out, "teams", teams);
    return out;
}

json TargetLimits::serialize() const {
    json out = json::object();
    put_if_set(out, "removedPercent", removed_percent);
    put_if_set(out, "removedMin", removed_min);
    return out;
}

json HostsSource::serialize() const {
    json out = json::object();
    put(out, "selector", selector);
    return out;
}

json TargetSource::serialize() const {
    json out = json::object();
    put_if_set(out, "connection", connection);
    put_if_set(out, "object", object);
    put_if_set(out, "networkView", network_view);
    put_if_not_empty(out, "networks", networks);
    put_if_not_empty(out, "networkAttrs", network_attrs);
    put_if_set(out, "name", name);
    put_if_set(out, "dnsView", dns_view);
    put_if_set(out, "hosts", hosts);
    return out;
}

json Targets::serialize() const {
    json out = json::object();
    if (!usable_by.teams.empty()) put(out, "usableBy", usable_by);
    // The default key, address, is never written.
    if (key == TargetKey::name) put(out, "key", key);
    put_if_not_empty(out, "attrs", attrs);
    put(out, "max", max);
    if (limits.removed_percent || limits.removed_min) put(out, "limits", limits);
    put(out, "source", source);
    return out;
}

}  // namespace cv_spec::objects
