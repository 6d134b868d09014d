#include "va-deveziru/views/targets.hpp"

#include <array>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cv-core/text.hpp"

namespace va_deveziru::render {

using nlohmann::json;
using output::cell;
using output::member;

namespace {

constexpr std::array<std::string_view, 4> target_members{"key", "address", "name", "attrs"};
constexpr std::array<std::string_view, 1> target_attrs{"attrs"};

// The names of the attributes in any target's "attrs", in byte order.
class AttributeNames : public api::ItemSink {
public:
    std::set<std::string> names;

private:
    void item(json& target) override {
        const json& attrs = member(target, "attrs");
        if (!attrs.is_object()) return;
        for (auto it = attrs.begin(); it != attrs.end(); ++it) names.insert(it.key());
    }
    // The list named again: only the last counts.
    void drop_page_items() override { names.clear(); }
    // Of a target only its attributes: one that is a list comes empty.
    bool reads_members_only() const override { return true; }
};

// KEY, ADDRESS, NAME, then a column per attribute name found in any
// target's "attrs" (byte order, headers in upper case). An attribute shows
// its text, or "-" when it is missing or not a text.
PagedList targets_table(const output::Streams& s, const RecordList& targets) {
    AttributeNames attributes;
    targets.read(target_attrs, attributes);
    std::vector<std::string> names(attributes.names.begin(), attributes.names.end());
    std::vector<std::string> headers{"KEY", "ADDRESS", "NAME"};
    for (const std::string& name : names) headers.push_back(cv_core::text::to_upper(name));
    auto add_target = [names = std::move(names)](output::TableBuilder& table, const json& target) {
        table.add_cell(cell(target, "key"));
        table.add_cell(cell(target, "address"));
        table.add_cell(cell(target, "name"));
        const json& attrs = member(target, "attrs");
        for (const std::string& name : names) {
            const json& value = member(attrs, name);
            table.add_cell(value.is_string() ? std::string_view(value.get_ref<const std::string&>()) : "-");
        }
    };
    return PagedList(s, std::move(headers), target_members, std::move(add_target), {}, PagedList::ItemReads::members);
}

}  // namespace

PagedList target_sets_list(const output::Streams& s) {
    static constexpr std::array<output::Column, 7> columns{{
        {"NAME", "name"},
        {"OWNER", "owner"},
        {"SOURCE", "source"},
        {"CONNECTION", "connection"},
        {"VERSION", "/version/version"},
        {"TARGETS", "/version/count"},
        {"USES", "uses"},
    }};
    return PagedList(s, columns);
}

namespace {

constexpr std::array<std::string_view, 11> target_set_members{
    "version", "count", "created_at", "name", "owner", "source", "connection", "total", "uses", "held_run", "targets"};
constexpr std::array<std::string_view, 1> held_run_id{"id"};

std::string target_set_head(const json& reply) {
    return output::kv_block({
        {"name", cell(reply, "name")},
        {"owner", cell(reply, "owner")},
        {"source", cell(reply, "source")},
        {"connection", cell(reply, "connection")},
        {"version", cell(reply, "/version/version")},
        {"targets", cell(reply, "total")},
        {"uses", cell(reply, "uses")},
        {"held run", cell(reply, "/held_run/id")},
    });
}

std::string target_version_head(const json& reply) {
    return output::kv_block({
        {"version", cell(reply, "version")},
        {"targets", cell(reply, "count")},
        {"created", cell(reply, "created_at")},
    });
}

// The version (a cell, or an object pointed into) is read whole, of the
// held run its id, the rest as cells, but for the targets read one by one.
constexpr RecordReads target_set_reads{target_set_members,
                                       {.cells = 0b111111110, .parts = 0b11000000000, .within = held_run_id}};

}  // namespace

const RecordWithList target_set_view{target_set_reads, target_set_head, "targets", targets_table};
const RecordWithList target_version_view{target_set_reads, target_version_head, "targets", targets_table};

PagedList target_set_versions_list(const output::Streams& s) {
    static constexpr std::array<output::Column, 4> columns{{
        {"VERSION", "version"},
        {"TARGETS", "count"},
        {"RUN", "run_id"},
        {"CREATED", "created_at"},
    }};
    return PagedList(s, columns);
}

namespace {

constexpr std::array<std::string_view, 2> diff_members{"against", "version"};
constexpr std::array<std::string_view, 2> key_attrs{"key", "attrs"};
constexpr std::array<std::string_view, 2> before_after{"before", "after"};
// Of a target added or removed its key and attributes, each as its cell;
// of a change the same of the target before and after: members alone.
const RecordReads target_reads{
    .members = key_attrs, .reads = {.cells = 0b11, .parts = 0, .within = {}}, .members_only = true};
const RecordReads change_reads{
    .members = before_after, .reads = {.cells = 0, .parts = 0b11, .within = key_attrs}, .members_only = true};

// Each line is added piece by piece: a huge cell is never copied into it.
void target_set_diff(output::TextOut& out, const json& reply, const RecordLists& lists) {
    out.add("v" + cell(reply, "against") + " \u2192 v" + cell(reply, "version") + "\n");
    for (const auto& [list, mark] : {std::pair{"added", "+ "}, std::pair{"removed", "- "}}) {
        const std::array<std::string_view, 1> path{list};
        lists.each(path, target_reads, [&out, mark](const json& t) {
            out.add(mark);
            out.add(cell(t, "key"));
            out.add(" ");
            out.add(cell(t, "attrs"));
            out.add("\n");
        });
    }
    const std::array<std::string_view, 1> changed{"changed"};
    lists.each(changed, change_reads, [&out](const json& c) {
        const json& before = member(c, "before");
        const json& after = member(c, "after");
        out.add("~ ");
        out.add(cell(after, "key"));
        out.add(" ");
        out.add(cell(before, "attrs"));
        out.add(" \u2192 ");
        out.add(cell(after, "attrs"));
        out.add("\n");
    });
}

}  // namespace

// The versions are read as cells, the changes element by element.
const RecordWithLists target_set_diff_view{{diff_members, {.cells = 0b11, .parts = 0, .within = {}}, false},
                                           target_set_diff};

PagedList target_set_runs_list(const output::Streams& s) {
    static constexpr std::array<output::Column, 8> columns{{
        {"RUN", "id"},
        {"TRIGGER", "trigger"},
        {"STATE", "state"},
        {"TARGETS", "/effect/targets/count"},
        {"ADDED", "/effect/targets/added"},
        {"REMOVED", "/effect/targets/removed"},
        {"VERSION", "/effect/targets/version"},
        {"CREATED", "created_at"},
    }};
    return PagedList(s, columns);
}

}  // namespace va_deveziru::render
