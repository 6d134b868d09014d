#include "va-deveziru/views/fleet.hpp"

#include <array>

#include <nlohmann/json.hpp>

namespace va_deveziru::render {

void hosts_table(const output::Streams& s, const nlohmann::json& reply) {
    static constexpr std::array<output::Column, 5> columns{{
        {"NAME", "name"},
        {"KIND", "kind"},
        {"OWNER", "owner"},
        {"LAST SEEN", "last_seen_at"},
        {"LABELS", "labels"},
    }};
    if (s.json) {
        output::print_json(s, reply);
        return;
    }
    output::write_out(s, output::items_table(output::member(reply, "items"), columns));
}

void releases_table(const output::Streams& s, const nlohmann::json& reply) {
    static constexpr std::array<output::Column, 4> columns{{
        {"AGENT KIND", "agent_kind"},
        {"REVISION", "revision"},
        {"ROLLOUT", "rollout_id"},
        {"SET", "set_at"},
    }};
    if (s.json) return output::print_json(s, reply);
    output::write_out(s, output::items_table(output::member(reply, "items"), columns));
}

}  // namespace va_deveziru::render
