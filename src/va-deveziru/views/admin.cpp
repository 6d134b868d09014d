#include "va-deveziru/views/admin.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>
#include <span>

#include <nlohmann/json.hpp>

namespace va_deveziru::render {

PagedList enrollment_tokens_list(const output::Streams& s) {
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
    return PagedList(s, columns);
}

PagedList users_list(const output::Streams& s) {
    static constexpr std::array<output::Column, 7> columns{{
        {"ID", "id"},
        {"KIND", "kind"},
        {"NAME", "display_name"},
        {"SUBJECT", "subject"},
        {"EMAIL", "email"},
        {"TEAMS", "teams"},
        {"DISABLED", "disabled"},
    }};
    return PagedList(s, columns);
}

PagedList teams_list(const output::Streams& s) {
    static constexpr std::array<output::Column, 5> columns{{
        {"SLUG", "slug"},
        {"NAME", "display_name"},
        {"SOURCE", "source"},
        {"EXTERNAL ID", "external_id"},
        {"ID", "id"},
    }};
    return PagedList(s, columns);
}

PagedList role_bindings_list(const output::Streams& s) {
    static constexpr std::array<output::Column, 9> columns{{
        {"ID", "id"},
        {"SUBJECT", "subject_kind"},
        {"SUBJECT ID", "subject_id"},
        {"ROLE", "role"},
        {"SCOPE", "scope"},
        {"EXPIRES", "expires_at"},
        {"EXPIRED", "expired"},
        {"REVIEW DUE", "review_due"},
        {"REVIEWED", "reviewed_at"},
    }};
    return PagedList(s, columns);
}

PagedList service_accounts_list(const output::Streams& s) {
    static constexpr std::array<output::Column, 4> columns{{
        {"ID", "id"},
        {"NAME", "name"},
        {"OWNER", "owner"},
        {"CREATED", "created_at"},
    }};
    return PagedList(s, columns);
}

PagedList tokens_list(const output::Streams& s) {
    static constexpr std::array<output::Column, 8> columns{{
        {"ID", "id"},
        {"NAME", "name"},
        {"PREFIX", "prefix"},
        {"OWNER", "owner"},
        {"ROLES", "roles"},
        {"EXPIRES", "expires_at"},
        {"LAST USED", "last_used_at"},
        {"REVOKED", "revoked"},
    }};
    return PagedList(s, columns);
}

PagedList trust_anchors_list(const output::Streams& s) {
    static constexpr std::array<output::Column, 6> columns{{
        {"ID", "id"},
        {"NAME", "name"},
        {"SUBJECT", "subject"},
        {"NOT AFTER", "not_after"},
        {"CRL", "crl_url"},
        {"HOST MAPPING", "host_mapping"},
    }};
    return PagedList(s, columns);
}

PagedList zones_list(const output::Streams& s) {
    static constexpr std::array<output::Column, 3> columns{{
        {"ID", "id"},
        {"CIDR", "cidr"},
        {"LABELS", "labels"},
    }};
    return PagedList(s, columns);
}

PagedList audit_events_list(const output::Streams& s) {
    static constexpr std::array<output::Column, 7> columns{{
        {"SEQ", "seq"},
        {"TIME", "ts"},
        {"ACTOR", "actor_id"},
        {"ACTION", "action"},
        {"OBJECT", "object_kind"},
        {"ID", "object_id"},
        {"DETAILS", "details"},
    }};
    return PagedList(s, columns);
}

PagedList audit_sinks_list(const output::Streams& s) {
    static constexpr std::array<output::Column, 6> columns{{
        {"ID", "id"},
        {"KIND", "kind"},
        {"CONFIG", "config"},
        {"CURSOR", "cursor_seq"},
        {"LAG", "lag"},
        {"LAST ERROR", "last_error"},
    }};
    return PagedList(s, columns);
}

PagedList providers_list(const output::Streams& s) {
    static constexpr std::array<output::Column, 6> columns{{
        {"NAME", "name"},
        {"KIND", "kind"},
        {"BASE URL", "base_url"},
        {"API KEY", "api_key_set"},
        {"ENABLED", "enabled"},
        {"MODELS", "models"},
    }};
    return PagedList(s, columns);
}

PagedList tenants_list(const output::Streams& s) {
    static constexpr std::array<output::Column, 5> columns{{
        {"SLUG", "slug"},
        {"NAME", "display_name"},
        {"STATE", "state"},
        {"ID", "id"},
        {"CREATED", "created_at"},
    }};
    return PagedList(s, columns);
}

namespace {

constexpr std::array<std::string_view, 6> team_members{
    "slug", "display_name", "source", "external_id", "id", "members"};

std::string team_head(const nlohmann::json& reply) {
    return output::kv_block({
        {"team", output::cell(reply, "slug")},
        {"name", output::cell(reply, "display_name")},
        {"source", output::cell(reply, "source")},
        {"external id", output::cell(reply, "external_id")},
        {"id", output::cell(reply, "id")},
    });
}

constexpr std::array<output::Column, 4> team_member_columns{{
    {"MEMBER", "display_name"},
    {"SUBJECT", "subject"},
    {"EMAIL", "email"},
    {"ID", "id"},
}};

PagedList team_members_table(const output::Streams& s) { return PagedList(s, team_member_columns); }

}  // namespace

// The block as cells, the members one by one.
const RecordWithList team_view{
    {team_members, {.cells = 0b11111, .parts = 0b100000, .within = {}}},
    team_head,
    "members",
    team_members_table,
};

namespace {

constexpr std::array<std::string_view, 5> tenant_members{"slug", "display_name", "state", "usage", "limits"};

}  // namespace

// The quotas are read whole, the rest as cells.
const RecordReads tenant_reads{tenant_members, {.cells = 0b111, .parts = 0, .within = {}}};

void tenant_detail(const output::Streams& s, const nlohmann::json& reply) {
    if (s.json) {
        output::print_json(s, reply);
        return;
    }
    const nlohmann::json& usage = output::member(reply, "usage");
    const nlohmann::json& limits = output::member(reply, "limits");
    std::vector<output::Pair> pairs{
        {"tenant", output::cell(reply, "slug") + " (" + output::cell(reply, "display_name") + ")"},
        {"state", output::cell(reply, "state")},
    };
    // The quotas in use first, then those only limited; both in key order.
    std::vector<std::string> keys;
    for (const nlohmann::json* side : {&usage, &limits}) {
        if (!side->is_object()) continue;
        for (const auto& [key, value] : side->items())
            if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
    for (const std::string& key : keys)
        pairs.emplace_back(output::sanitize(key),
                           output::value_text(output::member(usage, key)) + " / " +
                               output::value_text(output::member(limits, key)));
    output::write_out(s, output::kv_block(pairs));
}

void object_detail(const output::Streams& s, const nlohmann::json& reply) {
    if (s.json) {
        output::print_json(s, reply);
        return;
    }
    std::vector<output::Pair> pairs;
    if (reply.is_object())
        for (const auto& [key, value] : reply.items())
            pairs.emplace_back(output::sanitize(key), output::value_text(value));
    output::write_out(s, output::kv_block(pairs));
}

}  // namespace va_deveziru::render
