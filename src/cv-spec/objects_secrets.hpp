#pragma once

// The bodies of Secret and Journey documents. Readers throw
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

enum class Assurance { low, high };
enum class Charset { any, printable };

}  // namespace cv_spec::objects

template <>
struct cv_core::Words<cv_spec::objects::Assurance> {
    static constexpr std::array<std::string_view, 2> list{"low", "high"};
};
template <>
struct cv_core::Words<cv_spec::objects::Charset> {
    static constexpr std::array<std::string_view, 2> list{"any", "printable"};
};

namespace cv_spec::objects {

struct SecretConstraints {
    Charset charset = Charset::any;
    std::optional<std::uint32_t> max_length;

    nlohmann::json serialize() const;  // `charset` always, also when "any"
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const SecretConstraints&) const = default;
};

// Where the secret's value lives outside the control plane.
struct SecretSource {
    std::string connection;
    std::string path;
    std::optional<std::string> key;

    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const SecretSource&) const = default;
};

struct Secret {
    Assurance min_assurance = Assurance::low;
    cv_core::selector::Selector grant;
    std::optional<SecretConstraints> constraints;
    std::optional<SecretSource> source;

    static Secret deserialize(const nlohmann::json& value);
    nlohmann::json serialize() const;  // `minAssurance` always, also when "low"
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const Secret&) const = default;
};

struct Viewport {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const Viewport&) const = default;
};

struct Browser {
    std::string start_url;
    std::vector<std::string> allow_hosts;
    std::optional<Viewport> viewport;

    nlohmann::json serialize() const;  // `allowHosts` always, also when empty
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const Browser&) const = default;
};

struct Desktop {
    std::string app;

    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const Desktop&) const = default;
};

// Names the Secret document a journey's secret comes from.
struct SecretRef {
    std::string secret_ref;

    nlohmann::json serialize() const;
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const SecretRef&) const = default;
};

struct Journey {
    std::string interval;  // duration text, kept as written
    std::string timeout;   // duration text, kept as written
    cv_core::selector::Selector selector;
    std::optional<Browser> browser;
    std::optional<Desktop> desktop;
    std::map<std::string, SecretRef> secrets;
    std::string script;
    bool evidence = true;

    static Journey deserialize(const nlohmann::json& value);
    nlohmann::json serialize() const;  // `evidence` always, true or false
    void put(canonical::Tree& out, std::string_view key) const;  // into the canonical writer's tree
    bool operator==(const Journey&) const = default;
};

nlohmann::json secret_ref_map_to_json(const std::map<std::string, SecretRef>& secrets);

}  // namespace cv_spec::objects
