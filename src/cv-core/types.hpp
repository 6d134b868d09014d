#pragma once

#include <fmt/core.h>

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string_view>

#include "cv-core/words.hpp"

// The closed vocabularies of spec documents and commands, and the
// character rules for names.
namespace cv_core {

// The kind of a spec document. Its text is the variant's name.
class SpecKind {
public:
    enum Value : std::uint8_t {
        Layer,
        Route,
        Secret,
        Journey,
        RolloutPolicy,
        ApprovalPolicy,
        Settings,
        Placement,
        Template,
        Targets,
    };
    static constexpr std::array<Value, 10> all = {Layer,          Route,    Secret,    Journey,  RolloutPolicy,
                                                  ApprovalPolicy, Settings, Placement, Template, Targets};

    constexpr SpecKind(Value value) noexcept : value_(value) {}
    constexpr operator Value() const noexcept { return value_; }

    // The variant's text ("Layer", "ApprovalPolicy", ...).
    std::string_view fmt() const noexcept;
    // The variant whose text equals `text` exactly (no trimming, no case
    // folding); else throws cv_core::Error "unknown SpecKind {}".
    static SpecKind from_str(std::string_view text);

private:
    Value value_;
};

// The kind of an observability agent.
class AgentKind {
public:
    enum Value : std::uint8_t { Telegraf, ElasticAgent, CorvaneAgent, Vector, Logstash };
    static constexpr std::array<Value, 5> all = {Telegraf, ElasticAgent, CorvaneAgent, Vector, Logstash};

    constexpr AgentKind(Value value) noexcept : value_(value) {}
    constexpr operator Value() const noexcept { return value_; }

    // "telegraf", "elastic-agent", "corvane-agent", "vector" or "logstash".
    std::string_view fmt() const noexcept;
    // Exact match of one of these texts; else throws cv_core::Error
    // "unknown AgentKind {}".
    static AgentKind from_str(std::string_view text);

private:
    Value value_;
};

// The agent kinds that enrolment accepts, an enumeration of its own (not a
// subset of AgentKind): no elastic-agent, and its own order.
class EnrollAgent {
public:
    enum Value : std::uint8_t { Telegraf, Vector, Logstash, CorvaneAgent };
    static constexpr std::array<Value, 4> all = {Telegraf, Vector, Logstash, CorvaneAgent};

    constexpr EnrollAgent(Value value) noexcept : value_(value) {}
    constexpr operator Value() const noexcept { return value_; }

    // "telegraf", "vector", "logstash" or "corvane-agent".
    std::string_view fmt() const noexcept;

private:
    Value value_;
};

template <>
struct Words<SpecKind::Value> {
    static constexpr std::array<std::string_view, 10> list{
        "Layer", "Route", "Secret", "Journey", "RolloutPolicy", "ApprovalPolicy", "Settings", "Placement", "Template", "Targets",
    };
};
template <>
struct Words<AgentKind::Value> {
    static constexpr std::array<std::string_view, 5> list{"telegraf", "elastic-agent", "corvane-agent", "vector",
                                                          "logstash"};
};
template <>
struct Words<EnrollAgent::Value> {
    static constexpr std::array<std::string_view, 4> list{"telegraf", "vector", "logstash", "corvane-agent"};
};

// Write the text alone: a requested width or fill is not applied. The
// formatters below do the same for fmt; without them fmt would print the
// variant's number through the conversion to Value.
std::ostream& operator<<(std::ostream& out, SpecKind kind);
std::ostream& operator<<(std::ostream& out, AgentKind kind);
std::ostream& operator<<(std::ostream& out, EnrollAgent kind);

namespace types {

// Team slugs and connection names: 1 to 63 bytes of [a-z0-9-], the first a
// letter or digit; a final "-" is allowed.
bool is_slug(std::string_view text);

// Label, tag and alert-label values: at most 256 characters (not bytes),
// none a control character (U+0000..U+001F, U+007F..U+009F). Empty passes.
bool is_label_value(std::string_view text);

// Object names. Secret: one or more of [A-Za-z0-9_]. Every other kind:
// 1 to 253 bytes of [a-z0-9.-], beginning and ending with a letter or digit.
bool is_valid_name(SpecKind kind, std::string_view text);

}  // namespace types

}  // namespace cv_core

namespace cv_core::detail {

// "{}" and "{:>12}" alike write the variant's text unpadded.
template <class Kind>
struct KindFormatter {
    constexpr auto parse(fmt::format_parse_context& ctx) {
        auto it = ctx.begin();
        while (it != ctx.end() && *it != '}') ++it;
        return it;
    }
    template <class Context>
    auto format(Kind kind, Context& ctx) const {
        const std::string_view text = kind.fmt();
        auto out = ctx.out();
        for (char c : text) *out++ = c;
        return out;
    }
};

}  // namespace cv_core::detail

template <>
struct fmt::formatter<cv_core::SpecKind> : cv_core::detail::KindFormatter<cv_core::SpecKind> {};
template <>
struct fmt::formatter<cv_core::AgentKind> : cv_core::detail::KindFormatter<cv_core::AgentKind> {};
template <>
struct fmt::formatter<cv_core::EnrollAgent> : cv_core::detail::KindFormatter<cv_core::EnrollAgent> {};
