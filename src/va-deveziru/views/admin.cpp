#include "va-deveziru/views/admin.hpp"

#include <array>
#include <span>

#include <nlohmann/json.hpp>

namespace va_deveziru::render {

namespace {

void items_view(const output::Streams& s, const nlohmann::json& reply, std::span<const output::Column> columns) {
    if (s.json) {
        output::print_json(s, reply);
        return;
    }
    output::write_out(s, output::items_table(output::member(reply, "items"), columns));
}

}  // namespace

void enrollment_tokens_table(const output::Streams& s, const nlohmann::json& reply) {
    static constexpr std::array<output::Column, 11> columns{{
        {"ID", "id"},
        {"NAME", "name"},
        {"AGENT KIND", "agent_kind"},
        {"MODE", "mode"},
        {"PREFIX", "prefix"},
        {"LABELS", "labels"},
        {"USES", "uses"},
        {"MAX", "max_uses"},
        {"APPROVAL", "requires_approval"},
        {"EXPIRES", "expires_at"},
        {"REVOKED", "revoked"},
    }};
    items_view(s, reply, columns);
}

}  // namespace va_deveziru::render
