#include "va-deveziru/views/targets.hpp"

#include <array>
#include <set>
#include <string>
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
    return PagedList(s, std::move(headers), target_members, std::move(add_target), {});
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

constexpr std::array<std::string_view, 5> diff_members{"against", "version", "added", "removed", "changed"};

}  // namespace

// The changes are read whole, the versions as cells.
const RecordReads target_set_diff_reads{diff_members, {.cells = 0b11, .parts = 0, .within = {}}};

void target_set_diff(const output::Streams& s, const json& reply) {
    output::print_view(s, reply, [&] {
        std::string text = "v" + cell(reply, "against") + " \u2192 v" + cell(reply, "version") + "\n";
        auto each = [&](std::string_view key, auto line) {
            const json& list = member(reply, key);
            if (!list.is_array()) return;
            for (const json& element : list) text += line(element);
        };
        each("added", [](const json& t) { return "+ " + cell(t, "key") + " " + cell(t, "attrs") + "\n"; });
        each("removed", [](const json& t) { return "- " + cell(t, "key") + " " + cell(t, "attrs") + "\n"; });
        each("changed", [](const json& c) {
            const json& before = member(c, "before");
            const json& after = member(c, "after");
            return "~ " + cell(after, "key") + " " + cell(before, "attrs") + " \u2192 " + cell(after, "attrs") + "\n";
        });
        return text;
    });
}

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
