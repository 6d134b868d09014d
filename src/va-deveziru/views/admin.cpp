/*
 * Lays out administration replies for the terminal. The list functions pair a heading with the
 * item member shown under it and hand the pairs to a `PagedList`. The team and tenant views
 * instead join a table of member names, bit masks over that table and the function that prints the
 * reply, so these three have to change together. Of the functions here, only `object_detail`
 * chooses between JSON and text itself.
 */
#include "va-deveziru/views/admin.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <span>

#include <nlohmann/json.hpp>

namespace va_deveziru::render {

PagedList enrollment_tokens_list(const output::Streams& s) {
    // The array size has to follow the rows: one row too many does not compile, while one too few
    // compiles and leaves an empty element at the end.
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
    // ID reads "object_id" here and so belongs with OBJECT, unlike the ID columns of the other
    // lists, which read "id".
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

// The order matters: `team_view` refers to these names by bit, the lowest bit being the first
// name. Its `cells` mask 0b11111 covers "slug" to "id", and its `parts` mask 0b100000 covers
// "members". Inserting a name means shifting both masks.
constexpr std::array<std::string_view, 6> team_members{
    "slug", "display_name", "source", "external_id", "id", "members"};

// Leaves "members" out, since `team_members_table` shows them below this block.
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

// The record list goes unused because the columns are fixed; the parameter is there to fit the
// slot in `team_view`.
PagedList team_members_table(const output::Streams& s, const RecordList&) { return PagedList(s, team_member_columns); }

}  // namespace

// The block as cells, the members one by one.
const RecordWithList team_view{
    {team_members, {.cells = 0b11111, .parts = 0b100000, .within = {}}},
    team_head,
    "members",
    team_members_table,
};

namespace {

// Indexed by bit in `tenant_view`: 0b111 marks the first three names as cells, 0b11000 marks
// "usage" and "limits" as parts.
constexpr std::array<std::string_view, 5> tenant_members{"slug", "display_name", "state", "usage", "limits"};

}  // namespace

namespace {

// The tenant ("slug (display name)") and its state, then a line per quota,
// its label aligned after the longest: the keys of "usage", then those only
// in "limits", each "used / limit". The two objects are read member by
// member.
void tenant_detail(output::TextOut& out, const nlohmann::json& reply, const RecordLists& lists) {
    static constexpr std::array<std::string_view, 1> usage_path{"usage"};
    static constexpr std::array<std::string_view, 1> limits_path{"limits"};
    // These two own the readers for the whole function; the lambdas below only refer to them.
    const std::unique_ptr<ObjectMembers> usage = lists.members(usage_path);
    const std::unique_ptr<ObjectMembers> limits = lists.members(limits_path);
    // Each quota in turn, both objects in key order: the keys of "usage",
    // with the limit of the same key, then those only in "limits" (SIZE_MAX
    // where an object has none).
    const auto each_quota =
        [&](const std::function<void(const std::string& key, std::size_t used, std::size_t limit)>& quota) {
            // Merges two sorted key lists with a cursor that only moves forward, so it relies on
            // both objects giving their keys in ascending string order. With usage {a, c} and
            // limits {b, c}, the first pass reports a without a limit, steps past b and reports c
            // with both; the second pass reports b without usage and skips c.
            std::size_t at = 0;
            std::string limit_key = limits->size() > 0 ? limits->key(0) : std::string();
            for (std::size_t i = 0; i < usage->size(); ++i) {
                const std::string key = usage->key(i);
                while (at < limits->size() && limit_key < key) limit_key = ++at < limits->size() ? limits->key(at) : "";
                // The bounds test has to come with the comparison: past the end `limit_key` is an
                // empty string, which could equal an empty quota name.
                quota(key, i, at < limits->size() && limit_key == key ? at : SIZE_MAX);
            }
            // The cursor now walks "usage" instead, so it starts over.
            at = 0;
            for (std::size_t j = 0; j < limits->size(); ++j) {
                const std::string key = limits->key(j);
                std::string used_key;
                while (at < usage->size() && (used_key = usage->key(at)) < key) ++at;
                // Already reported by the first pass together with its limit; without this the
                // quota would be printed twice.
                if (at < usage->size() && used_key == key) continue;
                quota(key, SIZE_MAX, j);
            }
        };
    // Labels aligned as `output::kv_block` aligns them.
    std::size_t width = std::string_view("tenant").size();
    // A pass of its own, before anything is printed, because the first line already needs the
    // final width. It measures the sanitized key, the form that is printed later.
    each_quota([&](const std::string& key, std::size_t, std::size_t) {
        width = std::max(width, output::sanitize(key).size());
    });
    const auto line = [&](std::string_view label, std::string_view value) {
        std::string head(label);
        head += ':';
        // The subtraction is unsigned, so a label must never be longer than `width`. With a width
        // of 6, "state:" gets two blanks and "tenant:" gets one, and both values start at the same
        // column.
        head.append(width - label.size() + 1, ' ');
        out.add(head);
        add_sanitized_parts(out, value);
        out.add("\n");
    };
    line("tenant", output::cell(reply, "slug") + " (" + output::cell(reply, "display_name") + ")");
    line("state", output::cell(reply, "state"));
    // Each value's cell written from its text, never built.
    const auto append_cell = [](std::string& text, const ObjectMembers& members, std::size_t i) {
        // SIZE_MAX marks the side that lacks this quota; it shows the same text as a JSON null and
        // must not reach `append_member_cell` as an index.
        if (i == SIZE_MAX) text += output::value_text(nullptr);
        else append_member_cell(text, members, i);
    };
    each_quota([&](const std::string& key, std::size_t used, std::size_t limit) {
        std::string text;
        append_cell(text, *usage, used);
        text += " / ";
        append_cell(text, *limits, limit);
        // `line` sanitizes the value but adds its label as given, so the key is sanitized here.
        line(output::sanitize(key), text);
    });
}

}  // namespace

// Of the quotas no more is read than a scalar (they are read member by
// member), the rest as cells.
const RecordWithLists tenant_view{{tenant_members, {.cells = 0b111, .parts = 0b11000, .within = {}}, false},
                                  tenant_detail};

const RecordReads object_reads{{}, {}, true};

void object_detail(const output::Streams& s, const nlohmann::json& reply) {
    if (s.json) {
        output::print_json(s, reply);
        return;
    }
    std::vector<output::Pair> pairs;
    // Without this test an array would be listed too, with its indexes as keys. Anything but an
    // object leaves `pairs` empty.
    if (reply.is_object())
        for (const auto& [key, value] : reply.items())
            pairs.emplace_back(output::sanitize(key), output::value_text(value));
    output::write_out(s, output::kv_block(pairs));
}

}  // namespace va_deveziru::render
