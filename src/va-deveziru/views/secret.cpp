/*
 * Lays out replies about secrets as text: a paged list of secrets, one secret with its versions
 * below it, a one-line notice of a written version, and a paged list of deliveries. In each column
 * the second string says where the cell comes from: a member's name or, with a leading slash, a
 * path into nested objects. The view of one secret ties together the members to read, the block
 * printed first and the table made for "versions".
 */
#include "va-deveziru/views/secret.hpp"

#include <array>
#include <string>

#include <nlohmann/json.hpp>

namespace va_deveziru::render {

using nlohmann::json;
using output::member;

PagedList secrets_list(const output::Streams& s) {
    static constexpr std::array<output::Column, 6> columns{{
        {"NAME", "name"},
        {"OWNER", "owner"},
        {"CURRENT", "current_version"},
        {"MIN ASSURANCE", "min_assurance"},
        {"SPEC REFS", "/referenced_by/spec_objects"},
        {"AGENTS", "/referenced_by/agents"},
    }};
    return PagedList(s, columns);
}

namespace {

// Position matters: bit 0 of the masks in `secret_view` stands for "name" and bit 7 for
// "versions", so a member added or moved here needs the masks changed with it.
constexpr std::array<std::string_view, 8> secret_members{
    "name", "owner", "description", "min_assurance", "grant", "current_version", "referenced_by", "versions"};
constexpr std::array<std::string_view, 2> secret_references{"spec_objects", "agents"};

void secret_head(output::TextOut& out, const json& reply) {
    const json& referenced_by = member(reply, "referenced_by");
    // Each line holds the address of a value, not a copy, so `reply` must stay alive until the
    // lines are added.
    const std::array<KvLine, 8> lines{{
        {"name", &member(reply, "name")},
        {"owner", &member(reply, "owner")},
        {"description", &member(reply, "description")},
        {"min assurance", &member(reply, "min_assurance")},
        {"grant", &member(reply, "grant")},
        {"current version", &member(reply, "current_version")},
        {"referenced by", &member(referenced_by, "spec_objects")},
        {"agents", &member(referenced_by, "agents")},
    }};
    add_kv_lines(out, lines);
}

constexpr std::array<output::Column, 5> version_columns{{
    {"VERSION", "version"},
    {"STATE", "state"},
    {"BY", "created_by"},
    {"AT", "created_at"},
    {"COMMENT", "comment"},
}};

// The headers are fixed, so the records need not be read first to find them.
PagedList secret_versions(const output::Streams& s, const RecordList&) { return PagedList(s, version_columns); }

}  // namespace

// The references are read in part, the rest as cells, but for the versions
// read one by one.
const RecordWithList secret_view{
    {secret_members, {.cells = 0b111111, .parts = 0b11000000, .within = secret_references}},
    nullptr,
    "versions",
    secret_versions,
    true,
    secret_head,
};

void secret_version_written(const output::Streams& s, const json& reply, std::string_view name) {
    output::print_view(s, reply, [&] {
        return output::sanitize(name) + ": version " + output::cell(reply, "version") + " written\n";
    });
}

PagedList secret_deliveries_list(const output::Streams& s) {
    static constexpr std::array<output::Column, 6> columns{{
        {"TIME", "ts"},
        {"VERSION", "version"},
        {"HOST", "host"},
        {"AGENT", "agent_id"},
        {"CHANNEL", "channel"},
        {"ASSURANCE", "assurance"},
    }};
    return PagedList(s, columns);
}

}  // namespace va_deveziru::render
