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

std::string target_rows(const json& targets) {
    std::set<std::string> names;
    if (targets.is_array()) {
        for (const json& target : targets) {
            const json& attrs = member(target, "attrs");
            if (!attrs.is_object()) continue;
            for (auto it = attrs.begin(); it != attrs.end(); ++it) names.insert(it.key());
        }
    }
    std::vector<std::string> headers{"KEY", "ADDRESS", "NAME"};
    for (const std::string& name : names) headers.push_back(cv_core::text::to_upper(name));

    std::vector<output::Row> rows;
    if (targets.is_array()) {
        for (const json& target : targets) {
            output::Row row{cell(target, "key"), cell(target, "address"), cell(target, "name")};
            const json& attrs = member(target, "attrs");
            for (const std::string& name : names) {
                const json& value = member(attrs, name);
                row.push_back(value.is_string() ? value.get<std::string>() : "-");
            }
            rows.push_back(std::move(row));
        }
    }
    // The table makes every cell and header terminal-safe as it writes.
    return output::table(headers, rows);
}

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

}  // namespace

// The version (a cell, or an object pointed into) and the targets are read
// whole, of the held run its id, the rest as cells.
const RecordReads target_set_reads{target_set_members, {.cells = 0b111111110, .parts = 0b1000000000, .within = held_run_id}};

void target_set_detail(const output::Streams& s, const json& reply, bool kept_version) {
    output::print_view(s, reply, [&] {
        std::string text;
        if (kept_version) {
            text = output::kv_block({
                {"version", cell(reply, "version")},
                {"targets", cell(reply, "count")},
                {"created", cell(reply, "created_at")},
            });
        } else {
            text = output::kv_block({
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
        text += '\n';
        text += target_rows(member(reply, "targets"));
        return text;
    });
}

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
