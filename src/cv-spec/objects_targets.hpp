#pragma once

// The bodies of Placement and Targets documents. Readers throw
// cv_spec::ReadError (path relative to the value given); writers cannot fail.

#include "cv-spec/canonical_tree.hpp"
#include "cv-core/selector.hpp"
#include "cv-core/words.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv_spec::objects {

struct Placement {
    cv_core::selector::Selector among;
    std::uint32_t count = 0;
    std::optional<std::string> spread;       // a label key
    std::map<std::string, std::string> label;  // the label picked hosts carry
    std::optional<std::string> grace;        // duration text

    static Placement deserialize(const nlohmann::json& value);
    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const Placement&) const = default;
};

struct UsableBy {
    std::vector<std::string> teams;

    nlohmann::json serialize() const;  // `teams` always, also when empty
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const UsableBy&) const = default;
};

// Which attribute identifies a member of a target set.
enum class TargetKey { address, name };

struct TargetLimits {
    std::optional<std::uint32_t> removed_percent;
    std::optional<std::uint32_t> removed_min;

    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const TargetLimits&) const = default;
};

// The Infoblox WAPI object type a query reads.
enum class WapiObject { ipv4address, record_host };

}  // namespace cv_spec::objects

template <>
struct cv_core::Words<cv_spec::objects::TargetKey> {
    static constexpr std::array<std::string_view, 2> list{"address", "name"};
};
template <>
struct cv_core::Words<cv_spec::objects::WapiObject> {
    static constexpr std::array<std::string_view, 2> list{"ipv4address", "record:host"};
};

namespace cv_spec::objects {

struct HostsSource {
    cv_core::selector::Selector selector;

    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const HostsSource&) const = default;
};

// Where the members come from; which fields combine is checked with the
// document, so every field is optional here.
struct TargetSource {
    std::optional<std::string> connection;
    std::optional<WapiObject> object;
    std::optional<std::string> network_view;
    std::vector<std::string> networks;
    std::map<std::string, std::string> network_attrs;
    std::optional<std::string> name;
    std::optional<std::string> dns_view;
    std::optional<HostsSource> hosts;

    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const TargetSource&) const = default;
};

struct Targets {
    UsableBy usable_by;
    TargetKey key = TargetKey::address;
    std::map<std::string, std::string> attrs;  // attribute name -> source of its value
    std::uint32_t max = 1000;
    TargetLimits limits;
    TargetSource source;

    static Targets deserialize(const nlohmann::json& value);
    // `max` is always written; `key` only when it is `name`.
    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const Targets&) const = default;
};

}  // namespace cv_spec::objects
