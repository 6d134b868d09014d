/*
 * Turns server replies about hosts, agents, placements and releases into text for people: tables,
 * label/value blocks and one-line results. Functions that take a whole reply hand it to print_json
 * in JSON mode, and otherwise build one text and pass it to write_out. Functions that return a
 * PagedList instead describe a list: its headers, the item members to read, a function that adds
 * rows, and bit masks that say how much of a member is read. Bit i of a mask and position i in a
 * row function's `found` both refer to the i-th name of the member array, so array, masks and row
 * function have to change together. The agent row code serves the paged list, the table of a whole
 * reply and the agents under a host.
 */
#include "va-deveziru/views/fleet.hpp"

#include <array>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "cv-core/text.hpp"

namespace va_deveziru::render {

using nlohmann::json;
using output::cell;
using output::member;
using output::value_text;

namespace {

// ": {}" or " ({})" with a text value, shown terminal-safe, appended to
// `out`; nothing when the value is no text.
void append_suffix(std::string& out, const json& text, std::string_view before, std::string_view after) {
    if (!text.is_string()) return;
    out += before;
    out += output::sanitize(text.get_ref<const std::string&>());
    out += after;
}

// A sync of "failed" with the reason "timeout" gives "failed (timeout)"; without a text reason the
// brackets are left out too. add_agent_row builds the same text from found pointers, so a change
// of format has to be made in both.
void append_sync(std::string& out, const json& agent) {
    output::append_cell(out, agent, "sync");
    append_suffix(out, member(agent, "sync_reason"), " (", ")");
}

std::string sync_text(const json& agent) {
    std::string text;
    append_sync(text, agent);
    return text;
}

// A health of "degraded" with the message "disk full" gives "degraded: disk full". The agents list
// shows the health cell without the message.
std::string health_text(const json& agent) {
    std::string text = cell(agent, "health");
    append_suffix(text, member(agent, "health_message"), ": ", "");
    return text;
}

// Writes revision 7 as "r7", and "-" when int64_of finds no whole number. The hash is left out
// here; revision_cell is the form that adds it.
void append_bare_revision(std::string& out, const json& reference) {
    if (const auto revision = output::int64_of(member(reference, "revision"))) {
        out += 'r';
        out += std::to_string(*revision);
    } else {
        out += '-';
    }
}

// The returned views point at string literals, so they stay valid after the call.
std::string_view agent_flags(bool pending, bool quarantined) {
    if (pending && quarantined) return "pending-approval,quarantined";
    if (pending) return "pending-approval";
    return quarantined ? "quarantined" : "-";
}

}  // namespace

// ------------------------------------------------------------------ hosts

namespace {

// Used for the table of a whole reply and for the paged list alike, and the source of
// host_members, so a column added here reaches both.
constexpr std::array<output::Column, 5> host_columns{{
    {"NAME", "name"},
    {"KIND", "kind"},
    {"OWNER", "owner"},
    {"LAST SEEN", "last_seen_at"},
    {"LABELS", "labels"},
}};

// The item members the host rows read.
constexpr auto host_members = [] {
    // Worked out at compile time from the columns, so names[i] is the key of column i and the two
    // cannot drift apart.
    std::array<std::string_view, host_columns.size()> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = host_columns[i].key;
    return names;
}();

// add_agent_row adds its cells in this order: four plain ones, the sync, two revisions and the
// flags, which makes eight for eight headers.
const std::vector<std::string> agent_headers{"HOST", "KIND", "VERSION", "HEALTH", "SYNC", "DESIRED", "APPLIED", "FLAGS"};

// The item members `add_agent_row` reads.
constexpr std::array<std::string_view, 10> agent_members{
    "host_name", "kind", "version", "health", "sync", "sync_reason", "desired", "applied", "pending_approval",
    "quarantined"};

void add_host_row(output::TableBuilder& table, std::span<const json* const> found) {
    output::add_found_row(table, found, host_columns);
}

// The counterpart of add_host_row for members that arrive as finished cell texts. It fits hosts
// because each of their columns is a plain cell; agents_list passes null in this place.
void add_host_cells(output::TableBuilder& table, std::span<const std::string_view> cells, std::uint64_t plain) {
    output::add_shown_row(table, cells, plain, host_columns);
}

// The member `agent_members[i]` found, a null value when there is none.
const json& found_member(std::span<const json* const> found, std::size_t i) {
    // Static, so the returned reference outlives the call. Callers can test the type of the result
    // without a null check of their own, but `i` has to be within `found`, which is not checked
    // here.
    static const json none;
    return found[i] != nullptr ? *found[i] : none;
}

// The numbers below are fixed positions in agent_members: 4 and 5 are the sync and its reason, 8
// and 9 the two flags. Reordering that array without changing them would put values under the
// wrong headers.
void add_agent_row(output::TableBuilder& table, std::span<const json* const> found) {
    for (std::size_t i = 0; i < 4; ++i) output::add_found_cell(table, found[i]);  // host_name, kind, version, health
    table.add_cell_with([&](std::string& text) {
        output::append_found_cell(text, found[4]);
        append_suffix(text, found_member(found, 5), " (", ")");
    });
    for (std::size_t i = 6; i < 8; ++i)  // desired, applied
        table.add_cell_with([&](std::string& text) { append_bare_revision(text, found_member(found, i)); });
    // Comparing with `true` holds for a JSON boolean true alone: a missing member, the number 1 or
    // the text "true" leaves the flag off.
    table.add_cell(agent_flags(found_member(found, 8) == true, found_member(found, 9) == true));
}

}  // namespace

void hosts_table(const output::Streams& s, const json& reply) {
    if (s.json) {
        output::print_json(s, reply);
        return;
    }
    output::write_out(s, output::items_table(member(reply, "items"), host_columns));
}

PagedList hosts_list(const output::Streams& s) {
    std::vector<std::string> headers;
    for (const output::Column& c : host_columns) headers.emplace_back(c.header);
    // Every member is shown as its cell, so a page whose cells are refused
    // builds no list or object of them either.
    constexpr std::uint64_t every_member = (std::uint64_t{1} << host_members.size()) - 1;
    // With five columns the mask is (1 << 5) - 1 = 31, one bit for each member, and it grows along
    // with host_columns. The shift needs fewer than 64 members.
    return PagedList(s, std::move(headers), host_members, add_host_row, add_host_cells,
                     {.cells = every_member, .parts = 0, .within = {}});
}

PagedList agents_list(const output::Streams& s) {
    // host_name, kind, version, health and sync are shown as their cells;
    // of sync_reason, pending_approval and quarantined only a scalar is
    // read, of desired and applied only a revision.
    static constexpr std::array<std::string_view, 1> revision{"revision"};
    // 0x1F sets bits 0 to 4, host_name to sync, and 0x3E0 sets bits 5 to 9, sync_reason to
    // quarantined. The row function takes nothing but "revision" from desired and applied, which
    // is why `within` can name that alone.
    return PagedList(s, agent_headers, agent_members, add_agent_row, nullptr,
                     {.cells = 0x1F, .parts = 0x3E0, .within = revision});
}

namespace {

constexpr std::array<std::string_view, 4> host_show_members{"name", "kind", "owner", "last_seen_at"};

}  // namespace

// The members shown as cells; the label sources and the agents element by
// element.
const RecordReads host_reads{host_show_members, {.cells = 0b1111, .parts = 0, .within = {}}};

// Writes straight to `out` in display order. It ends on the heading of a third section without any
// rows, so those have to be written right after this call.
void host_head(output::TextOut& out, const json& host, const RecordLists& lists) {
    static constexpr std::array<output::Column, 4> label_columns{{
        {"KEY", "key"},
        {"VALUE", "value"},
        {"SOURCE", "source"},
        {"EFFECTIVE", "effective"},
    }};
    static constexpr std::array<std::string_view, 1> label_sources{"label_sources"};
    static constexpr std::array<std::string_view, 1> agents{"agents"};
    // The first three lines hold pointers to the values, not copies, so `host` has to stay as it
    // is until add_kv_lines has run.
    const std::array<KvLine, 4> lines{{
        {"name", &member(host, "name")},
        {"kind", &member(host, "kind")},
        {"owner", &member(host, "owner")},
        {"last seen", output::time_cell(host, "last_seen_at")},
    }};
    add_kv_lines(out, lines);
    out.add("\nlabels:\n");
    write_table(out, PagedList(out.streams(), label_columns), lists, label_sources, "  ");
    out.add("\nagents:\n");
    // Takes the agents list's own columns, row function and masks, so a change there shows up
    // under a host as well.
    write_table(out, agents_list(out.streams()), lists, agents, "  ");
    out.add("\nmatching spec objects:\n");
}

const std::array<output::Column, 4> host_file_columns{{
    {"PATH", "path"},
    {"KIND", "kind"},
    {"AGENT KIND", "agent_kind"},
    {"PRECEDENCE", "precedence"},
}};

PagedList host_files_list(const output::Streams& s) { return PagedList(s, host_file_columns); }

void host_labels(const output::Streams& s, const json& reply) {
    if (s.json) {
        output::print_json(s, reply);
        return;
    }
    output::write_out(s, cell(reply, "name") + ": " + value_text(member(reply, "labels")) + "\n");
}

void host_owner_result(const output::Streams& s, const json& reply) {
    if (s.json) {
        output::print_json(s, reply);
        return;
    }
    std::string lines;
    std::size_t count = 0;
    if (const json& hosts = member(reply, "hosts"); hosts.is_array()) {
        for (const json& name : hosts) {
            // Entries that are no text are neither counted nor listed, so the number matches the
            // lines below it: ["a", null, "b"] gives 2.
            if (!name.is_string()) continue;
            ++count;
            lines += "  " + output::sanitize(name.get_ref<const std::string&>()) + "\n";
        }
    }
    // The count stands ahead of the names but is known after the loop, hence the names are
    // collected first. Without a "hosts" array the text reports 0 hosts.
    output::write_out(s, "owner changed on " + std::to_string(count) + " host(s)\n" + lines);
}

// ----------------------------------------------------------------- agents

std::string agent_rows(const json& items) {
    output::TableBuilder table(agent_headers);
    if (items.is_array()) {
        // Holds pointers into `items`, looked up in the order of agent_members, which the fixed
        // positions in add_agent_row rely on. One vector serves all the agents.
        std::vector<const json*> found;
        for (const json& agent : items) {
            output::lookup_each(agent, agent_members, found);
            add_agent_row(table, found);
        }
    }
    return table.text();
}

// Revision 7 with the hash "0123456789abcdef" gives "r7 0123456789ab", and "r7 -" when the hash is
// no text. Without a revision the hash stands alone, and without either the result is "-".
std::string revision_cell(const json& reference) {
    std::string hash = "-";
    if (const json& h = member(reference, "hash"); h.is_string()) {
        // Cut by characters, not bytes; sanitizing first keeps every
        // character whole.
        const std::u32string chars = cv_core::text::to_u32(output::sanitize(h.get_ref<const std::string&>()));
        // substr cuts at the end of a shorter text, so a hash below 12 characters is kept whole.
        hash = cv_core::text::to_utf8(std::u32string_view(chars).substr(0, 12));
    }
    const auto revision = output::int64_of(member(reference, "revision"));
    return revision ? "r" + std::to_string(*revision) + " " + hash : hash;
}

std::string agent_detail(const json& agent) {
    const bool quarantined = member(agent, "quarantined") == true;
    std::vector<output::Pair> pairs{
        {"host", cell(agent, "host_name")},
        {"kind", cell(agent, "kind")},
        {"version", cell(agent, "version")},
        {"id", cell(agent, "id")},
        {"external id", cell(agent, "external_id")},
        {"health", health_text(agent)},
        {"sync", sync_text(agent)},
        {"desired", revision_cell(member(agent, "desired"))},
        {"served", revision_cell(member(agent, "served"))},
        {"applied", revision_cell(member(agent, "applied"))},
        {"assurance", cell(agent, "assurance")},
        {"identity", cell(agent, "identity_subject")},
        {"pending approval", value_text(member(agent, "pending_approval"))},
        {"quarantined", quarantined ? "yes: " + cell(agent, "quarantine_reason") : "no"},
        {"last seen", output::time_cell(agent, "last_seen_at")},
        {"source ip", cell(agent, "last_source_ip")},
    };
    // The pin, rollout and flags rows appear only when there is something to show, unlike the rows
    // above, which are there for every agent.
    if (!member(agent, "pin_id").is_null()) pairs.emplace_back("pin", cell(agent, "pin_id"));
    if (!member(agent, "rollout_id").is_null()) pairs.emplace_back("rollout", cell(agent, "rollout_id"));
    // The type check is needed beside empty(), which is false for a number or a text and would let
    // such a value through.
    if (const json& flags = member(agent, "flags"); (flags.is_object() || flags.is_array()) && !flags.empty())
        pairs.emplace_back("flags", value_text(flags));
    return output::kv_block(pairs);
}

namespace {

// The groups match the masks of agent_reads: bits 0 to 14 are cells, 15 to 17 scalars, and the
// last four names are in neither mask. A name inserted in the middle shifts the bits of those
// after it.
constexpr std::array<std::string_view, 22> agent_detail_members{
    // Shown as their cells.
    "host_name", "kind", "version", "id", "external_id", "health", "sync", "assurance", "identity_subject",
    "quarantine_reason", "last_seen_at", "last_source_ip", "pending_approval", "pin_id", "rollout_id",
    // Read as scalars.
    "health_message", "sync_reason", "quarantined",
    // Read whole.
    "desired", "served", "applied", "flags"};

}  // namespace

// Of the health message, the sync reason and the quarantine no more than a
// scalar; the revisions and the flags whole; the rest as cells.
const RecordReads agent_reads{agent_detail_members, {.cells = 0x7FFF, .parts = 0x38000, .within = {}}};

void agent_show(const output::Streams& s, const json& agent) {
    if (s.json) {
        output::print_json(s, agent);
        return;
    }
    output::write_out(s, agent_detail(agent));
}

void agents_table(const output::Streams& s, const json& reply) {
    if (s.json) {
        output::print_json(s, reply);
        return;
    }
    output::write_out(s, agent_rows(member(reply, "items")));
}

namespace {

constexpr std::array<std::string_view, 2> summary_members{"groups", "total"};

}  // namespace

// The groups are read whole, the total as its cell.
const RecordReads agents_summary_reads{summary_members, {.cells = 0b10, .parts = 0, .within = {}}};

// `by` names the grouping keys and sets the column order: {"kind", "version"} gives the headers
// KIND, VERSION and AGENTS. The total is taken from the reply, not summed from the rows.
void agents_summary(const output::Streams& s, const json& reply, const std::vector<std::string>& by) {
    if (s.json) {
        output::print_json(s, reply);
        return;
    }
    std::vector<std::string> headers;
    headers.reserve(by.size() + 1);
    for (const std::string& key : by) headers.push_back(cv_core::text::to_upper(key));
    headers.emplace_back("AGENTS");
    std::vector<output::Row> rows;
    if (const json& groups = member(reply, "groups"); groups.is_array()) {
        for (const json& group : groups) {
            output::Row row;
            row.reserve(headers.size());
            const json& key = member(group, "key");
            // Goes by `by` and not by the group's own members, so a key the group lacks still
            // takes up a cell and the count stays under AGENTS.
            for (const std::string& name : by) row.push_back(value_text(member(key, name)));
            row.push_back(value_text(member(group, "count")));
            rows.push_back(std::move(row));
        }
    }
    output::write_out(s, output::table(headers, rows) + "total: " + value_text(member(reply, "total")) + "\n");
}

// ------------------------------------------------------------- placements

namespace {

constexpr std::array<std::string_view, 4> placement_members{"name", "owner", "label", "groups"};

// A row per group of the placement.
void add_placement_rows(output::TableBuilder& table, const json& placement) {
    // A placement whose "groups" is missing, empty or no array adds no row, so it does not show in
    // the table.
    const json& groups = member(placement, "groups");
    if (!groups.is_array()) return;
    for (const json& group : groups) {
        const json& hosts = member(group, "hosts");
        const std::uint64_t picked = hosts.is_array() ? hosts.size() : 0;
        // A count that is missing or no whole number is taken as 0, which gives a shortfall of 0.
        const std::int64_t wanted = output::int64_of(member(group, "count")).value_or(0);
        // Unsigned arithmetic once `wanted` is known positive: a count
        // near either end of the 64-bit range cannot overflow.
        const auto want = static_cast<std::uint64_t>(wanted);
        // The placement's own cells are repeated for each group, so every row can be read alone.
        for (const std::string_view key : {"name", "owner", "label"})
            output::add_found_cell(table, output::lookup(placement, key));
        output::add_found_cell(table, output::lookup(group, "spread_value"));
        table.add_cell(std::to_string(picked) + "/" + std::to_string(wanted));
        // With 2 hosts picked of 5 the cells are "2/5" and "3"; with 6 of 5 they are "6/5" and
        // "0". The test of `wanted` has to stay: a count of -1 becomes a huge number as `want` and
        // would pass the second comparison.
        table.add_cell(wanted > 0 && want > picked ? std::to_string(want - picked) : "0");
        table.add_cell(value_text(hosts));
    }
}

}  // namespace

// The row function gets the placement itself instead of found pointers, since one item can give
// several rows. The groups are in neither mask, as their hosts and counts are needed.
PagedList placements_list(const output::Streams& s) {
    // The name, owner and label are shown as their cells.
    return PagedList(s, {"PLACEMENT", "OWNER", "LABEL", "SPREAD", "PICKED", "SHORTFALL", "HOSTS"}, placement_members,
                     add_placement_rows, {.cells = 0b0111, .parts = 0, .within = {}},
                     PagedList::ItemReads::members);
}

PagedList releases_list(const output::Streams& s) {
    static constexpr std::array<output::Column, 4> columns{{
        {"AGENT KIND", "agent_kind"},
        {"REVISION", "revision"},
        {"ROLLOUT", "rollout_id"},
        {"SET", "set_at"},
    }};
    return PagedList(s, columns);
}

}  // namespace va_deveziru::render
