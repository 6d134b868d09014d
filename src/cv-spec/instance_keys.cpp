/*
 * Checks an instance key in two steps: the key is cut at its dots, the first piece must be a
 * section of the agent kind, and the remaining pieces must then fit the shape that section and
 * kind allow. The first failing rule gives the message, so the later rules can count on a known
 * section. Nothing is kept between calls.
 */
#include "cv-spec/instance_keys.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "cv-core/text.hpp"

namespace cv_spec::file {
namespace {

using cv_core::AgentKind;
using cv_core::text::fill;
namespace text = cv_core::text;

// The configuration sections each agent kind has, in the order messages
// list them. corvane-agent is configured by journeys, never by instances.
constexpr std::array<std::string_view, 6> telegraf_sections{"inputs",      "outputs",      "processors",
                                                            "aggregators", "secretstores", "settings"};
constexpr std::array<std::string_view, 2> elastic_sections{"inputs", "settings"};
constexpr std::array<std::string_view, 5> vector_sections{"sources", "transforms", "sinks", "enrichment_tables",
                                                          "settings"};
// There is no "settings" here, so "settings.agent" already fails the section rule for Logstash.
constexpr std::array<std::string_view, 3> logstash_sections{"input", "filter", "output"};

// An empty span means the kind takes no instances: the search in check_instance_key then finds
// nothing and every key is refused.
std::span<const std::string_view> sections(AgentKind kind) {
    switch (kind) {
        case AgentKind::Telegraf: return telegraf_sections;
        case AgentKind::ElasticAgent: return elastic_sections;
        case AgentKind::CorvaneAgent: return {};
        case AgentKind::Vector: return vector_sections;
        case AgentKind::Logstash: return logstash_sections;
    }
    return {};
}

std::string_view settings_word(AgentKind kind) { return kind == AgentKind::Vector ? "global" : "agent"; }

bool plugin_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }
bool name_char(char c) { return plugin_char(c) || c == '-'; }

// The emptiness test is needed because all_of is true for an empty range; without it "inputs."
// would pass.
bool is_plugin(std::string_view segment) {
    return !segment.empty() && std::all_of(segment.begin(), segment.end(), plugin_char);
}
bool is_name(std::string_view segment) {
    return !segment.empty() && std::all_of(segment.begin(), segment.end(), name_char);
}

// Every piece between dots, empty ones included.
std::vector<std::string_view> segments(std::string_view key) {
    // There is one piece more than there are dots, so even an empty key gives one piece and
    // parts[0] exists. The pieces are views into the key and must not outlive it.
    std::vector<std::string_view> out;
    out.reserve(static_cast<std::size_t>(std::count(key.begin(), key.end(), '.')) + 1);
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = key.find('.', start);
        out.push_back(key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return out;
        start = dot + 1;
    }
}

}  // namespace

std::optional<std::string> check_instance_key(AgentKind kind, std::string_view key) {
    const auto parts = segments(key);
    const auto known = sections(kind);
    if (std::find(known.begin(), known.end(), parts[0]) == known.end()) {
        return fill("instance key {}: section must be one of {}", {text::quoted(key), text::join(known, ", ")});
    }
    // This must come before the elastic-agent rule, which would otherwise judge settings keys as
    // inputs.
    if (parts[0] == "settings") {
        const std::string_view word = settings_word(kind);
        // The size test comes first because it guards both parts[1] and begin() + 2. Further parts
        // may follow to any depth.
        const bool ok = parts.size() >= 2 && parts[1] == word &&
                        std::all_of(parts.begin() + 2, parts.end(), is_plugin);
        if (ok) return std::nullopt;
        return fill("instance key {}: settings keys are settings.{}[.<part>]", {text::quoted(key), word});
    }
    if (kind == AgentKind::ElasticAgent) {
        if (parts.size() == 2 && is_name(parts[1])) return std::nullopt;
        return fill("instance key {}: elastic-agent inputs are inputs.<id>", {text::quoted(key)});
    }
    // With three pieces only the last may hold "-": "outputs.http.my-name" passes,
    // "outputs.my-http.name" does not.
    const bool plugin_only = parts.size() == 2 && is_plugin(parts[1]);
    const bool named = parts.size() == 3 && is_plugin(parts[1]) && is_name(parts[2]);
    if (plugin_only || named) return std::nullopt;
    return fill("instance key {} must be <section>.<plugin>[.<name>]", {text::quoted(key)});
}

}  // namespace cv_spec::file
