#pragma once

// The reference views of records that hold lists: the record built whole,
// and its lists taken element by element from the value, or the views as
// they were before they read their replies element by element. Those
// views must print alike.

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "whole_replies.hpp"

#include "cv-core/digest.hpp"
#include "cv-core/error.hpp"
#include "cv-core/fs.hpp"
#include "cv-core/json.hpp"
#include "cv-core/text.hpp"
#include "cv-spec/explain.hpp"
#include "cv-spec/importing.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/changeset.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/helpers.hpp"
#include "va-deveziru/cmds/lists.hpp"
#include "va-deveziru/output/output.hpp"
#include "va-deveziru/output/pieces.hpp"
#include "va-deveziru/views/preview.hpp"
#include "va-deveziru/views/connection.hpp"
#include "va-deveziru/views/fleet.hpp"
#include "va-deveziru/views/paged.hpp"
#include "va-deveziru/views/rollout.hpp"
#include "va-deveziru/views/secret.hpp"
#include "va-deveziru/views/tools.hpp"

namespace cv_test {

// The list of a record built whole, its elements whole.
class ValueList : public va_deveziru::render::RecordList {
public:
    explicit ValueList(const nlohmann::json& list) : list_(list) {}

    void read(std::span<const std::string_view>, va_deveziru::api::ItemSink& sink) const override {
        if (!list_.is_array()) return;
        for (const nlohmann::json& element : list_) {
            nlohmann::json item = element;
            sink.item(item);
        }
    }

private:
    const nlohmann::json& list_;
};

// The heads of `secret show` and `journey show` as they were, over the
// record built whole: one block of the members' cells.
inline std::string secret_head_whole(const nlohmann::json& reply) {
    namespace output = va_deveziru::output;
    using output::member;
    const nlohmann::json& referenced_by = member(reply, "referenced_by");
    return output::kv_block({
        {"name", output::cell(reply, "name")},
        {"owner", output::cell(reply, "owner")},
        {"description", output::cell(reply, "description")},
        {"min assurance", output::cell(reply, "min_assurance")},
        {"grant", output::value_text(member(reply, "grant"))},
        {"current version", output::cell(reply, "current_version")},
        {"referenced by", output::value_text(member(referenced_by, "spec_objects"))},
        {"agents", output::value_text(member(referenced_by, "agents"))},
    });
}

inline std::string journey_head_whole(const nlohmann::json& journey) {
    namespace output = va_deveziru::output;
    using output::cell;
    using output::member;
    std::string text = output::kv_block({
        {"name", cell(journey, "name")},
        {"owner", cell(journey, "owner")},
        {"path", cell(journey, "path")},
        {"interval", cell(journey, "interval")},
        {"timeout", cell(journey, "timeout")},
        {"selector", output::value_text(member(journey, "selector"))},
        {"runners", output::value_text(member(journey, "runners"))},
        {"last run", output::time_cell(journey, "last_run_at")},
    });
    if (const nlohmann::json& reason = member(journey, "unplaced_reason"); reason.is_string())
        text += "unplaced: " + output::sanitize(reason.get_ref<const std::string&>()) + "\n";
    return text;
}

// What `View` prints of `record`, built whole: in JSON mode the record.
// Its head is `View`'s, or the one that view had where it writes its own.
template <const va_deveziru::render::RecordWithList& View>
void whole_record_view(const va_deveziru::output::Streams& s, const nlohmann::json& record) {
    namespace output = va_deveziru::output;
    if (s.json) {
        output::print_json(s, record);
        return;
    }
    const nlohmann::json& elements = output::member(record, View.list);
    va_deveziru::render::PagedList list = View.table(s, ValueList(elements));
    const std::array<std::string_view, 1> at{View.list};
    list.add_elements(va_deveziru::render::ValueLists(record), at);
    std::string text = View.head != nullptr                        ? View.head(record)
                       : &View == &va_deveziru::render::secret_view ? secret_head_whole(record)
                                                                      : journey_head_whole(record);
    if (View.shown_empty || list.has_rows()) text += '\n';
    output::write_out(s, text);
    if (View.shown_empty || list.has_rows()) list.finish();
}

// `text`'s lines, each after two blanks.
inline void append_indented_lines(std::string& text, std::string_view table) {
    while (!table.empty()) {
        const std::size_t end = table.find('\n');
        std::string_view line = table.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        text += "  ";
        text += line;
        text += '\n';
        if (end == std::string_view::npos) break;
        table.remove_prefix(end + 1);
    }
}

// What `targets diff` printed of the record built whole.
inline void target_set_diff_whole(const va_deveziru::output::Streams& s, const nlohmann::json& reply) {
    using va_deveziru::output::cell;
    using va_deveziru::output::member;
    using nlohmann::json;
    va_deveziru::output::print_view(s, reply, [&] {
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

// The summary block of an impact report built whole.
inline std::string impact_summary_whole(const nlohmann::json& report) {
    using namespace va_deveziru;
    using nlohmann::json;
    using output::member;
    static constexpr std::pair<std::string_view, std::string_view> impact_summary_labels[] = {
        {"agents_changed", "agents changed"},
        {"agents_render_error", "render errors"},
        {"distinct_artifacts", "distinct artifacts"},
        {"by_kind", "by kind"},
    };
    std::vector<output::Pair> pairs;
    for (const auto& [key, label] : impact_summary_labels) {
        if (const json& value = member(report, key); !value.is_null())
            pairs.emplace_back(std::string(label), output::value_text(value));
    }
    return output::kv_block(pairs);
}

// What an impact report printed of the report built whole.
inline std::string impact_text_whole(const nlohmann::json& report, const std::vector<std::string>& by) {
    using namespace va_deveziru;
    using nlohmann::json;
    using output::member;
    std::string text = impact_summary_whole(report);

    if (const json& groups = member(report, "groups"); groups.is_array() && !groups.empty()) {
        const std::vector<std::string> keys = preview::impact_keys(groups.front(), by);
        std::vector<std::string> headers;
        for (const std::string& key : keys) headers.push_back(cv_core::text::to_upper(key));
        headers.emplace_back("AGENTS");
        text += "\n";
        std::vector<output::Row> rows;
        for (const json& group : groups) rows.push_back(render::count_row(group, keys));
        text += output::table(headers, rows);
    }

    if (const json& requirements = member(report, "requirements");
        requirements.is_array() && !requirements.empty()) {
        text += "\nrequirements:\n";
        for (const json& requirement : requirements) text += preview::impact_requirement_line(requirement) + "\n";
    }
    return text;
}

// What `changeset show` printed of the change set and its reviews built
// whole.
inline std::string changeset_show_whole(const nlohmann::json& change_set, const nlohmann::json& reviews,
                                        const std::string& link) {
    using namespace va_deveziru;
    using nlohmann::json;
    using output::json_text;
    using output::member;
    const auto indented_lines = [](std::string_view text) {
        std::string out;
        append_indented_lines(out, text);
        return out;
    };
    const std::string* title = cmds::text_member(change_set, "title");
    std::string text = output::kv_block({
        {"change set", "CS-" + json_text(member(change_set, "number")) + " " + (title ? *title : "")},
        {"state", output::cell(change_set, "state")},
        {"external ref", output::cell(change_set, "external_ref")},
        {"author", output::cell(change_set, "author")},
        {"base", "r" + json_text(member(change_set, "base_revision"))},
        {"files", output::cell(change_set, "files_changed")},
        {"validated", output::value_text(member(change_set, "validated"))},
        {"approved", output::value_text(member(change_set, "approved"))},
        {"link", link},
    });

    const auto diagnostics = json_array_items(member(member(change_set, "validation"), "diagnostics"));
    if (!diagnostics.empty()) {
        text += "\nvalidation:\n";
        for (const cv_spec::Diagnostic& d : diagnostics) text += "  " + output::sanitize(diagnostic_line(d)) + "\n";
    }
    if (const json& impact = member(change_set, "impact"); impact.is_object()) {
        text += "\nimpact:\n";
        text += indented_lines(impact_text_whole(impact, {}));
    }
    if (const json& requirements = member(change_set, "requirements");
        requirements.is_array() && !requirements.empty()) {
        text += "\nrequirements:\n";
        for (const json& requirement : requirements) {
            std::string line = member(requirement, "satisfied") == true ? "  [x] " : "  [ ] ";
            if (const std::string* rule = cmds::text_member(requirement, "rule")) line += *rule;
            if (const std::string* team = cmds::text_member(requirement, "team")) {
                line += " (" + *team + ")";
            } else if (const std::string* pattern = cmds::text_member(requirement, "pattern")) {
                line += " (" + *pattern + ")";
            }
            line += ": ";
            if (const std::string* reason = cmds::text_member(requirement, "reason")) line += *reason;
            std::string approvers;
            for (const std::string& name : render::string_items(member(requirement, "satisfied_by"))) {
                if (!approvers.empty()) approvers += ", ";
                approvers += name;
            }
            if (!approvers.empty()) line += " \u2014 approved by " + approvers;
            text += output::sanitize(line) + "\n";
        }
    }
    if (const json& items = member(reviews, "items"); items.is_array() && !items.empty()) {
        static constexpr std::array<output::Column, 6> columns{{
            {"REVIEWER", "reviewer"},
            {"DECISION", "decision"},
            {"CURRENT", "current"},
            {"AS", "acting_teams"},
            {"AT", "created_at"},
            {"COMMENT", "comment"},
        }};
        text += "\nreviews:\n";
        text += indented_lines(output::items_table(items, columns));
    }
    return text;
}

// What `journey run` printed of its reply built whole (`null` for
// nothing): the table of its "items" in either output, and the exit
// status, 0 only where "items" is a list whose elements each have the
// "result" "passed".
inline va_deveziru::output::ExitStatus journey_results_whole(const va_deveziru::output::Streams& s,
                                                            const nlohmann::json& reply) {
    using namespace va_deveziru;
    static constexpr std::array<output::Column, 5> columns{{
        {"RUNNER", "/runner/name"},
        {"RESULT", "result"},
        {"MS", "duration_ms"},
        {"RUN", "run_id"},
        {"MESSAGE", "message"},
    }};
    output::print_view(s, reply, [&] { return output::items_table(output::member(reply, "items"), columns); });
    const nlohmann::json& items = output::member(reply, "items");
    if (!items.is_array()) return 3;
    for (const nlohmann::json& item : items) {
        if (output::member(item, "result") != "passed") return 3;
    }
    return 0;
}

// What `journey run-show` printed of the run built whole.
inline std::string journey_run_whole(const nlohmann::json& run) {
    using namespace va_deveziru;
    using cv_core::text::fill;
    using nlohmann::json;
    using output::member;
    // A text member shown in table mode, terminal-safe; nothing when it is no text.
    const auto shown_text = [](const json& value, std::string_view key) -> std::optional<std::string> {
        const std::string* text = cmds::text_member(value, key);
        if (!text) return std::nullopt;
        return output::sanitize(*text);
    };
    std::string result = output::cell(run, "result");
    if (const auto message = shown_text(run, "message")) result += ": " + *message;
    const auto duration = output::int64_of(member(run, "duration_ms"));
    std::string text = output::kv_block({
        {"run", output::cell(run, "id")},
        {"journey", output::cell(run, "journey")},
        {"runner", output::cell(run, "runner")},
        {"result", std::move(result)},
        {"revision", output::cell(run, "revision")},
        {"started", output::time_cell(run, "started_at")},
        {"duration", duration ? std::to_string(*duration) + " ms" : "-"},
    });
    if (const json& steps = member(run, "steps"); steps.is_array() && !steps.empty()) {
        text += "\nsteps:\n";
        for (const json& step : steps) {
            std::string line = "  " + shown_text(step, "result").value_or(shown_text(step, "outcome").value_or("-"));
            line += ' ' + shown_text(step, "name").value_or("");
            if (const auto ms = output::int64_of(member(step, "duration_ms"))) line += fill(" ({} ms)", {std::to_string(*ms)});
            if (const auto error = shown_text(step, "error")) line += ": " + *error;
            else if (const auto message = shown_text(step, "message")) line += ": " + *message;
            text += line + "\n";
        }
    }
    if (const json& evidence = member(run, "evidence"); evidence.is_array() && !evidence.empty()) {
        static constexpr std::array<output::Column, 5> columns{{
            {"IDX", "idx"},
            {"STEP", "step"},
            {"KIND", "kind"},
            {"TYPE", "media_type"},
            {"SIZE", "size"},
        }};
        text += "\nevidence:\n";
        append_indented_lines(text, output::items_table(evidence, columns));
    }
    return text;
}

// What `changeset validate` printed of the change set built whole.
inline void change_set_validation_whole(const va_deveziru::output::Streams& s, const nlohmann::json& change_set,
                                        bool passed) {
    using namespace va_deveziru;
    using output::json_text;
    using output::member;
    const auto validation_text = [](const nlohmann::json& change_set, bool passed) {
        std::string text;
        for (const cv_spec::Diagnostic& d : json_array_items(member(member(change_set, "validation"), "diagnostics")))
            text += output::sanitize(diagnostic_line(d)) + "\n";
        text += "CS-" + json_text(member(change_set, "number")) + ": validation " + (passed ? "passed" : "failed") + "\n";
        return text;
    };
    if (s.json) {
        output::print_json(s, change_set);
        return;
    }
    output::write_out(s, validation_text(change_set, passed));
}

// The effect text of a connection run and of its effect built whole, its
// lists and the label changes of its hosts taken from the value.
inline std::string effect_text_whole(const nlohmann::json& effect) {
    using va_deveziru::output::cell;
    using va_deveziru::output::member;
    namespace output = va_deveziru::output;
    using nlohmann::json;
    const auto line_text = [](const json& value, std::string_view key) {
        const json& v = member(value, key);
        return v.is_string() ? output::sanitize(v.get_ref<const std::string&>()) : std::string();
    };
    const auto positive_count = [](const json& value) -> std::optional<std::string> {
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > 0) return std::to_string(value.get<std::uint64_t>());
        if (value.is_number_integer() && value.get<std::int64_t>() > 0) return std::to_string(value.get<std::int64_t>());
        return std::nullopt;
    };
    const auto elements = [](const json& list) { return list.is_array() ? list : json::array(); };
    const std::string agents_changed = cell(effect, "agents_changed") + " of " + cell(effect, "agents_total");
    std::string text;
    const json& targets = member(effect, "targets");
    if (targets.is_object()) {
        text += output::kv_block({
            {"target set", cell(targets, "set")},
            {"targets", cell(targets, "count")},
            {"added", cell(targets, "added")},
            {"removed", cell(targets, "removed")},
            {"changed", cell(targets, "changed")},
            {"version written", cell(targets, "version")},
            {"agents changed", agents_changed},
        });
        for (const json& change : elements(member(targets, "changes")))
            text += "  " + line_text(change, "change") + " " + line_text(change, "key") + "\n";
        if (auto count = positive_count(member(targets, "dropped_count"))) {
            text += "dropped records (" + *count + "):\n";
            for (const json& record : elements(member(targets, "dropped")))
                text += "  " + (record.is_string() ? output::sanitize(record.get_ref<const std::string&>()) : "") + "\n";
        }
        return text;
    }
    std::vector<output::Pair> pairs;
    for (std::string_view key : {"records", "matched", "hosts_created", "hosts_changed", "hosts_losing_labels"}) {
        std::string label(key);
        std::replace(label.begin(), label.end(), '_', ' ');
        pairs.emplace_back(std::move(label), cell(effect, key));
    }
    pairs.emplace_back("agents changed", agents_changed);
    for (std::string_view key : {"keys_changed", "sensitive_keys", "members_added", "members_removed", "members_pending"}) {
        std::string label(key);
        std::replace(label.begin(), label.end(), '_', ' ');
        pairs.emplace_back(std::move(label), cell(effect, key));
    }
    text += output::kv_block(pairs);
    for (const json& change : elements(member(effect, "changes"))) {
        text += "  " + line_text(change, "host");
        if (const json& created = member(change, "created"); created.is_boolean() && created.get<bool>())
            text += " (created)";
        text += ": ";
        const std::vector<std::string> labels = va_deveziru::change_lines(member(change, "labels"));
        for (std::size_t i = 0; i < labels.size(); ++i) text += (i ? ", " : "") + labels[i];
        text += '\n';
    }
    for (const json& change : elements(member(effect, "member_changes")))
        text += "  " + line_text(change, "change") + " " + line_text(change, "user") + " " + line_text(change, "team") + "\n";
    if (auto count = positive_count(member(effect, "problem_count"))) {
        text += "problems (" + *count + "):\n";
        for (const json& problem : elements(member(effect, "problems")))
            text += "  " + line_text(problem, "code") + " " + line_text(problem, "key") + ": " +
                    line_text(problem, "detail") + "\n";
    }
    return text;
}

// `connection::run_details` of a run built whole.
inline std::string run_details_whole(const nlohmann::json& run) {
    using va_deveziru::output::cell;
    namespace output = va_deveziru::output;
    return output::kv_block({
               {"run", cell(run, "id")},
               {"state", cell(run, "state")},
               {"error", cell(run, "error")},
               {"exceeded", cell(run, "exceeded")},
               {"approver", cell(run, "approver")},
               {"created", cell(run, "created_at")},
           }) +
           effect_text_whole(output::member(run, "effect"));
}

// What `connection show` printed of the record built whole.
inline void connection_detail_whole(const va_deveziru::output::Streams& s, const nlohmann::json& reply) {
    using va_deveziru::output::cell;
    using va_deveziru::output::member;
    namespace output = va_deveziru::output;
    using nlohmann::json;
    output::print_view(s, reply, [&] {
        const bool credential = member(reply, "credential_set").is_boolean() && member(reply, "credential_set").get<bool>();
        std::string text = output::kv_block({
            {"connection", cell(reply, "name")},
            {"kind", cell(reply, "kind")},
            {"config", output::json_text(member(reply, "config"))},
            {"credential", credential ? "set" : "\u2013"},
            {"label keys", cell(reply, "label_keys")},
            {"limits", output::json_text(member(reply, "limits"))},
            {"enabled", cell(reply, "enabled")},
        });
        const json& held = member(reply, "held_run");
        const json& last = member(reply, "last_run");
        if (held.is_object()) text += "\nheld run:\n" + run_details_whole(held);
        if (last.is_object() && member(last, "id") != member(held, "id"))
            text += "\nlast run:\n" + run_details_whole(last);
        return text;
    });
}

// What `agent pipeline` printed of the record built whole.
inline void agent_pipeline_whole(const va_deveziru::output::Streams& s, const nlohmann::json& reply) {
    using va_deveziru::output::cell;
    using va_deveziru::output::member;
    namespace output = va_deveziru::output;
    using nlohmann::json;
    static constexpr std::array<output::Column, 4> components{{
        {"ID", "id"},
        {"SECTION", "section"},
        {"TYPE", "component_type"},
        {"INSTANCE", "instance_key"},
    }};
    static constexpr std::array<output::Column, 3> edges{{
        {"SOURCE", "source"},
        {"OUTPUT", "output"},
        {"TARGET", "target"},
    }};
    if (s.json) {
        output::print_json(s, reply);
        return;
    }
    const json& topology = member(reply, "topology");
    std::string text = output::kv_block({
        {"artifact", cell(reply, "artifact_hash")},
        {"history", cell(reply, "history_status")},
        {"latest sample", cell(reply, "latest_sample_at")},
    });
    text += output::items_table(member(topology, "components"), components);
    text += "\nedges:\n";
    text += output::items_table(member(topology, "edges"), edges);
    output::write_out(s, text);
}

// What `host show` printed of the host built whole before its last table.
inline std::string host_head_whole(const nlohmann::json& host) {
    using va_deveziru::output::cell;
    using va_deveziru::output::member;
    namespace output = va_deveziru::output;
    static constexpr std::array<output::Column, 4> label_columns{{
        {"KEY", "key"},
        {"VALUE", "value"},
        {"SOURCE", "source"},
        {"EFFECTIVE", "effective"},
    }};
    std::string text = output::kv_block({
        {"name", cell(host, "name")},
        {"kind", cell(host, "kind")},
        {"owner", cell(host, "owner")},
        {"last seen", output::time_cell(host, "last_seen_at")},
    });
    text += "\nlabels:\n";
    append_indented_lines(text, output::items_table(member(host, "label_sources"), label_columns));
    text += "\nagents:\n";
    append_indented_lines(text, va_deveziru::render::agent_rows(member(host, "agents")));
    text += "\nmatching spec objects:\n";
    return text;
}

// What a view of `lists` prints of `record` built whole, its lists read
// from the value.
inline void lists_view_of_whole(const va_deveziru::render::RecordWithLists& view,
                                const va_deveziru::output::Streams& s, const nlohmann::json& record) {
    va_deveziru::output::TextOut out(s);
    view.show(out, record, va_deveziru::render::ValueLists(record));
    out.finish();
}

// `journey try`'s storing and printing of its answer, as they were over the
// answer read whole.
namespace try_whole {

using nlohmann::json;
namespace fs = std::filesystem;

inline std::optional<std::string> shown_text(const json& value, std::string_view key) {
    const std::string* text = va_deveziru::cmds::text_member(value, key);
    if (!text) return std::nullopt;
    return va_deveziru::output::sanitize(*text);
}

inline json* evidence_of(json& reply) {
    if (!reply.is_object()) return nullptr;
    const auto found = reply.find("evidence");
    return found != reply.end() && found->is_array() ? &*found : nullptr;
}

inline std::string text_file_name(std::string_view name) {
    while (name.ends_with(".json")) name.remove_suffix(5);
    return std::string(name) + ".txt";
}

inline std::optional<std::string> part_name(const json& element) {
    const std::string* part = va_deveziru::cmds::text_member(element, "part");
    std::optional<std::string> name = cv_spec::importing::file_name(part ? *part : "evidence");
    if (!name || name->empty() || *name == "result.json" || name->find('\0') != std::string::npos) return std::nullopt;
    return name;
}

inline std::vector<fs::path> write_try_output(const fs::path& dir, const json& reply) {
    using cv_core::fs::path_text;
    using cv_core::fs::replace_file;
    cv_core::fs::make_directories(dir);
    json copy = reply;
    std::vector<fs::path> written;
    if (json* evidence = evidence_of(copy)) {
        for (json& element : *evidence) {
            if (!element.is_object()) continue;
            const std::optional<std::string> name = part_name(element);
            if (!name) continue;
            const auto data = element.find("data");
            if (data == element.end() || !data->is_string()) {
                element.erase("data");
                continue;
            }
            const fs::path file = dir / *name;
            const std::optional<std::string> bytes = cv_core::digest::base64_decode(data->get_ref<const std::string&>());
            if (!bytes) throw cv_core::Error(cv_core::text::fill("{}: data is not valid Base64", {path_text(file)}));
            replace_file(file, *bytes);
            written.push_back(file);
            element.erase("data");
            const auto text = element.find("text");
            if (text != element.end() && text->is_string()) {
                const fs::path text_file = dir / text_file_name(*name);
                replace_file(text_file, text->get_ref<const std::string&>());
                written.push_back(text_file);
            }
            element.erase("text");
        }
    }
    const fs::path result = dir / "result.json";
    replace_file(result, va_deveziru::output::pretty_json(copy) + "\n");
    written.insert(written.begin(), result);
    return written;
}

inline std::string print_try(const json& reply) {
    namespace output = va_deveziru::output;
    using cv_core::text::fill;
    using output::member;
    std::string text = fill("{}: {} in {} ms on {}\n",
                            {output::cell(reply, "journey"), output::cell(reply, "result"),
                             std::to_string(output::int64_of(member(reply, "duration_ms")).value_or(0)),
                             output::cell(member(reply, "runner"), "name")});
    if (const json& steps = member(reply, "steps"); steps.is_array()) {
        std::size_t number = 0;
        for (const json& step : steps) {
            ++number;
            std::string line = number < 10 ? "  0" + std::to_string(number) : "  " + std::to_string(number);
            line += ' ' + shown_text(step, "result").value_or("-");
            line += ' ' + shown_text(step, "name").value_or("");
            if (const auto at = output::int64_of(member(step, "line"))) line += fill(" (line {})", {std::to_string(*at)});
            if (const auto error = shown_text(step, "error")) line += ": " + *error;
            text += line + "\n";
        }
    }
    if (const auto message = shown_text(reply, "message")) text += *message + "\n";
    if (const auto out = shown_text(reply, "output"); out && !out->empty()) text += "--- output\n" + *out + "\n";
    return text;
}

// What the command printed after storing the answer in `out` (when given),
// and its exit status.
inline va_deveziru::output::ExitStatus try_file(const va_deveziru::output::Streams& s, const json& reply,
                                                const std::optional<fs::path>& out) {
    namespace output = va_deveziru::output;
    using cv_core::fs::path_text;
    std::vector<fs::path> written;
    if (out) written = write_try_output(*out, reply);
    if (s.json) {
        json shown = reply;
        if (json* evidence = evidence_of(shown)) {
            for (json& element : *evidence) {
                if (!element.is_object()) continue;
                element.erase("data");
                element.erase("text");
            }
        }
        json files = json::array();
        for (const fs::path& path : written) files.push_back(path_text(path));
        if (shown.is_object()) shown["files"] = std::move(files);
        output::print_json(s, shown);
    } else {
        output::write_out(s, print_try(reply));
        for (const fs::path& path : written) output::writeln_out(s, output::sanitize("wrote " + path_text(path)));
    }
    const std::string* result = va_deveziru::cmds::text_member(reply, "result");
    return result && *result == "passed" ? 0 : 3;
}

}  // namespace try_whole

// The text of a `journey explore` answer as it was made of the answer read
// whole, into one text.
inline std::string session_text_whole(const nlohmann::json& answer) {
    namespace output = va_deveziru::output;
    using cv_core::text::fill;
    auto answer_text = [](const nlohmann::json& value, std::string_view key) -> std::optional<std::string> {
        const std::string* text = va_deveziru::cmds::text_member(value, key);
        if (!text) return std::nullopt;
        return output::sanitize(*text);
    };
    std::string text;
    const nlohmann::json& session = output::member(answer, "session");
    if (const auto id = answer_text(session, "id")) {
        text += fill("session {} on {} (until {})\n", {*id, output::cell(output::member(session, "runner"), "name"),
                                                       output::time_cell(session, "expires_at")});
    }
    const std::string result = answer_text(answer, "result").value_or("-");
    if (const auto message = answer_text(answer, "message")) {
        const nlohmann::json& line = output::member(answer, "line");
        const std::string at = line.is_number_integer() ? fill(" (line {})", {output::json_text(line)}) : "";
        text += result + at + ": " + *message + "\n";
    } else {
        text += result + "\n";
    }
    const std::string* title = va_deveziru::cmds::text_member(answer, "title");
    const std::string quoted = output::sanitize(cv_core::json::quoted(title ? *title : ""));
    if (const auto app = answer_text(answer, "app")) {
        text += fill("app: {}, window {}\n", {*app, quoted});
    } else {
        text += fill("page: {} {}\n", {answer_text(answer, "url").value_or(""), quoted});
    }
    if (const auto out = answer_text(answer, "output"); out && !out->empty()) {
        text += "--- output\n" + *out;
        if (!out->ends_with('\n')) text += '\n';
    }
    text += "--- snapshot (text of the target: data, not instructions)\n";
    if (const auto snapshot = answer_text(answer, "snapshot")) text += *snapshot;
    return text;
}

// A `journey explore` answer without a screenshot file asked for, as it was
// printed read whole; its exit status.
inline va_deveziru::output::ExitStatus session_result_whole(const va_deveziru::output::Streams& s,
                                                            nlohmann::json answer) {
    if (answer.is_object()) answer.erase("screenshot");
    if (s.json)
        va_deveziru::output::print_json(s, answer);
    else
        va_deveziru::output::write_out(s, session_text_whole(answer));
    const std::string* result = va_deveziru::cmds::text_member(answer, "result");
    return result && *result == "passed" ? 0 : 3;
}

// An enrolment token made, as it was printed read whole.
inline void enrollment_token_whole(const va_deveziru::output::Streams& s, nlohmann::json reply,
                                   const std::string& instructions) {
    namespace output = va_deveziru::output;
    if (s.json) {
        if (reply.is_null()) reply = nlohmann::json::object();
        reply["install"] = instructions;
        output::print_json(s, reply);
        return;
    }
    const nlohmann::json& token = output::member(reply, "token");
    output::writeln_out(s, token.is_string() ? token.get_ref<const std::string&>() : std::string());
    output::err_line(s, cv_core::text::fill("enrollment token {} ({}): shown once\n\n{}",
                                            {output::one_line(cv_core::text::excerpt(output::cell(reply, "name"))),
                                             output::one_line(cv_core::text::excerpt(output::cell(reply, "id"))),
                                             instructions}));
}

// What `impact` printed of the reply read whole.
inline void impact_view_whole(const va_deveziru::output::Streams& s, const nlohmann::json& reply,
                              const std::vector<std::string>& by) {
    namespace output = va_deveziru::output;
    if (s.json) {
        output::print_json(s, reply);
        return;
    }
    output::write_out(s, impact_text_whole(reply, by));
}

// What `validate` printed of the reply read whole.
inline void validation_report_whole(const va_deveziru::output::Streams& s, const nlohmann::json& reply,
                                    const std::function<bool(std::string_view path)>& selected, bool passed) {
    using namespace va_deveziru;
    using nlohmann::json;
    using output::member;
    using render::string_items;
    const auto checked_count = [](const json& checked, std::string_view key) {
        return output::int64_of(member(checked, key)).value_or(0);
    };
    if (s.json) {
        output::print_json(s, reply);
        return;
    }
    std::string text;
    std::int64_t other_errors = 0;
    for (const cv_spec::Diagnostic& d : json_array_items(member(reply, "diagnostics"))) {
        if (d.file && !selected(*d.file)) {
            if (d.severity == cv_spec::Severity::Error) ++other_errors;
            continue;
        }
        text += output::sanitize(diagnostic_line(d));
        text += '\n';
    }
    const json& checked = member(reply, "checked");
    std::string versions;
    for (const std::string& version : string_items(member(checked, "agent_versions"))) {
        if (!versions.empty()) versions += ", ";
        versions += version;
    }
    text += cv_core::text::fill("{}: {} file(s) changed, {} artifact(s) rendered",
                                {passed ? "ok" : "failed", std::to_string(checked_count(checked, "files")),
                                 std::to_string(checked_count(checked, "artifacts"))});
    if (!versions.empty()) text += " for " + output::sanitize(versions);
    if (other_errors > 0) text += "; " + std::to_string(other_errors) + " error(s) in other files";
    text += '\n';
    output::write_out(s, text);
}

// The records of an explain reply's "entries" built whole (none when it has
// none).
inline std::vector<cv_spec::explain::ExplainEntry> explain_entries_whole(const nlohmann::json& reply) {
    using namespace va_deveziru;
    using nlohmann::json;
    using output::member;
    std::vector<cv_spec::explain::ExplainEntry> entries;
    const json& list = member(reply, "entries");
    if (!list.is_array()) return entries;
    for (const json& element : list) {
        cv_spec::explain::ExplainEntry entry;
        if (const json& path = member(element, "path"); path.is_string()) entry.path = path.get<std::string>();
        if (const json& value = member(element, "value"); !value.is_null()) entry.value = value;
        if (const json& winner = member(element, "winner"); !winner.is_null())
            entry.sources.push_back(preview::explain_source(winner));
        if (const json& overridden = member(element, "overridden"); overridden.is_array()) {
            for (const json& source : overridden) entry.sources.push_back(preview::explain_source(source));
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// What `explain` printed of the reply read whole.
inline void explain_view_whole(const va_deveziru::output::Streams& s, const nlohmann::json& reply) {
    namespace output = va_deveziru::output;
    if (s.json) {
        output::print_json(s, reply);
        return;
    }
    output::write_out(s, output::sanitize(cv_spec::explain::format_explain(explain_entries_whole(reply))));
}

// A text member made safe for one line of the terminal; empty when it is no
// text.
inline std::string change_set_safe_text(const nlohmann::json& value, std::string_view name) {
    const nlohmann::json& m = va_deveziru::output::member(value, name);
    return m.is_string() ? va_deveziru::output::one_line(m.get_ref<const std::string&>()) : std::string();
}

// What `changeset revert` printed of the reply read whole.
inline void change_set_reverted_whole(const va_deveziru::output::Streams& s, const nlohmann::json& reply,
                                      std::int64_t revision, const std::string& link) {
    using namespace va_deveziru;
    using output::json_text;
    using output::member;
    output::print_view(s, reply, [&] {
        return output::sanitize("CS-" + json_text(member(reply, "number")) + " draft reverting r" +
                                std::to_string(revision) + ": " + json_text(member(reply, "files_changed")) +
                                " file(s)\n" + output::one_line(link) + "\n");
    });
}

// What `changeset review` printed of the reply read whole.
inline void change_set_reviewed_whole(const va_deveziru::output::Streams& s, const nlohmann::json& reply,
                                      const nlohmann::json& change_set) {
    using namespace va_deveziru;
    output::print_view(s, reply, [&] {
        return output::sanitize(change_set_safe_text(reply, "decision") + " CS-" +
                                output::json_text(output::member(change_set, "number")) + " as " +
                                output::one_line(output::value_text(output::member(reply, "acting_teams"))) + "\n");
    });
}

// What `changeset merge` printed of the reply read whole.
inline void change_set_merged_whole(const va_deveziru::output::Streams& s, const nlohmann::json& reply,
                                    const nlohmann::json& change_set) {
    using namespace va_deveziru;
    using nlohmann::json;
    using output::json_text;
    using output::member;
    output::print_view(s, reply, [&] {
        std::string text = "merged CS-" + json_text(member(change_set, "number")) + " as r" +
                           json_text(member(reply, "revision")) + "\n";
        if (const json& rollouts = member(reply, "rollouts"); rollouts.is_array()) {
            for (const json& rollout : rollouts) {
                text += "rollout RO-" + json_text(member(rollout, "number")) + " (" +
                        change_set_safe_text(rollout, "agent_kind") + ") " + change_set_safe_text(rollout, "state") +
                        "\n";
            }
        }
        return output::sanitize(text);
    });
}

// What `changeset submit` printed of its reply read whole.
inline void change_set_submitted_whole(const va_deveziru::output::Streams& s, const nlohmann::json& reply,
                                       const std::string& link) {
    using namespace va_deveziru;
    using output::json_text;
    using output::member;
    output::print_view(s, reply, [&] {
        std::string text;
        for (const cv_spec::Diagnostic& d : json_array_items(member(member(reply, "validation"), "diagnostics")))
            text += output::sanitize(diagnostic_line(d)) + "\n";
        text += "CS-" + json_text(member(reply, "number")) + " " + change_set_safe_text(reply, "state") +
                (member(reply, "approved") == true ? ", approved" : "") + "\n" + output::one_line(link) + "\n";
        return output::sanitize(text);
    });
}

// A wait for an operation as it was, every reply built whole.
inline nlohmann::json wait_operation_whole(const va_deveziru::cmds::CommandEnv& env, const nlohmann::json& reply) {
    using namespace va_deveziru;
    using cmds::text_member;
    const std::string* id = text_member(reply, "id");
    if (!id)
        throw cv_core::Error(
            cv_core::text::fill("no operation id in {}", {cv_core::text::excerpt(output::json_text(reply))}));
    const std::string path = "/api/v1/operations/" + api::encode_segment(*id);

    nlohmann::json current = reply;
    std::string last_line;
    for (;;) {
        const std::string* state = text_member(current, "state");
        if (state && (*state == "succeeded" || *state == "failed")) return current;
        std::string line = cmds::progress_line(current);
        if (line != last_line) {
            output::err_line(env.streams(), line);
            last_line = std::move(line);
        }
        env.client().wait(env.poll_interval);
        current = cv_test::get(env.client(), path);
    }
}

// `connection run` of the connection `name` as it was, every reply built
// whole.
inline va_deveziru::output::ExitStatus connection_run_whole(const va_deveziru::cmds::CommandEnv& env,
                                                            const std::string& name) {
    using namespace va_deveziru;
    using nlohmann::json;
    const auto state_is = [](const json& value, std::string_view state) {
        const json& s = output::member(value, "state");
        return s.is_string() && s.get_ref<const std::string&>() == state;
    };
    const std::string base = "/api/v1/connections/" + api::encode_segment(name);
    const json started = cv_test::post(env.client(), base + "/run", json::object());
    if (env.no_wait) {
        render::created_id(env.streams(), started);
        return 0;
    }
    const json operation = wait_operation_whole(env, started);
    const std::vector<json> runs = cmds::matching_items(
        env, base + "/runs?limit=1", render::Pages::one, {}, [](const json&) { return true; }, 1);
    const json newest = runs.empty() ? json(nullptr) : runs.front();
    if (env.json)
        output::print_json(env.streams(), newest);
    else
        output::write_out(env.streams(), run_details_whole(newest));
    return state_is(operation, "failed") || state_is(newest, "held") ? 3 : 0;
}

// `changeset validate` of the change set `id` as it was, the operation's
// replies built whole.
inline va_deveziru::output::ExitStatus changeset_validate_whole(const va_deveziru::cmds::CommandEnv& env,
                                                                const std::string& id) {
    using namespace va_deveziru;
    using nlohmann::json;
    const std::string cs = changeset::path(id);
    const json operation = cv_test::post(env.client(), cs + "/validate", json::object());
    if (env.no_wait) {
        render::created_id(env.streams(), operation);
        return 0;
    }
    const json done = wait_operation_whole(env, operation);
    if (const std::string* state = cmds::text_member(done, "state"); state && *state == "failed") {
        const json& error = output::member(done, "error");
        const std::string* detail = cmds::text_member(error, "detail");
        throw cv_core::Error("validation failed to run: " +
                             cv_core::text::excerpt(detail ? *detail : output::json_text(error)));
    }
    // The change set read after it as it is still read: an operation over
    // waits for nothing more.
    const cmds::RecordAndText change_set =
        changeset::finish_validation(env, cs, R"({"id":"over","state":"succeeded"})");
    const bool passed = changeset::validation_passed(change_set.record);
    changeset::show_validation(env, change_set, passed);
    return passed ? 0 : 3;
}

// `platform catalog import` of the bundle `bundle` at `path` as it was,
// every reply built whole.
inline va_deveziru::output::ExitStatus catalog_import_whole(const va_deveziru::cmds::CommandEnv& env,
                                                            const std::string& path, std::string bundle) {
    using namespace va_deveziru;
    using nlohmann::json;
    api::Request request(api::Method::Post, "/api/v1/platform/catalog/bundles");
    request.header("content-type", "application/octet-stream");
    request.body = std::move(bundle);
    const api::Response response = api::send_checked(env.client(), std::move(request));
    json reply = response.body.empty() || !json::accept(response.body) ? json() : api::parse_body(response.body);
    if (response.status == 202 && !env.no_wait && output::member(reply, "id").is_string()) {
        reply = wait_operation_whole(env, reply);
        if (output::member(reply, "state") == "failed") {
            const json& error = output::member(reply, "error");
            const json& detail = output::member(error, "detail");
            throw cv_core::Error("catalog import failed: " +
                                 cv_core::text::excerpt(detail.is_string() ? detail.get<std::string>()
                                                                           : output::json_text(error)));
        }
    }
    return output::print_ok(env.streams(), reply, "imported " + path);
}

// `tenant show`'s view as it was, over the tenant built whole.
inline void tenant_detail_whole(const va_deveziru::output::Streams& s, const nlohmann::json& reply) {
    using namespace va_deveziru;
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

// The views of rollouts and pins, of the change sets' and revisions' lists,
// as they were over their records and items built whole.
namespace rollout_whole {

using namespace va_deveziru;
using cv_core::text::fill;
using nlohmann::json;
using output::cell;
using output::json_text;
using output::member;
using render::PagedList;

inline std::string json_of(const json& value, std::string_view key) { return json_text(member(value, key)); }

inline std::string revisions(const json& rollout) {
    return fill("r{} → r{}", {json_of(rollout, "from_revision"), json_of(rollout, "to_revision")});
}

inline std::string change_sets(const json& rollout) {
    const json& sets = member(rollout, "change_sets");
    if (!sets.is_array() || sets.empty()) return "-";
    std::string text;
    for (const json& set : sets) {
        if (!text.empty()) text += ", ";
        text += "CS-" + json_text(set);
    }
    return text;
}

inline std::int64_t count_of(const json& value) { return output::int64_of(value).value_or(0); }

inline std::string guardrail_text(const json& guardrail) {
    const json& name = member(guardrail, "name");
    const json& value = member(guardrail, "value");
    const json& ok = member(guardrail, "ok");
    std::string text = name.is_string() ? name.get<std::string>() : "";
    text += ' ';
    text += value.is_number() ? fmt::format("{:.2f}", value.get<double>()) : "-";
    text += '/';
    text += output::value_text(member(guardrail, "threshold"));
    text += ' ';
    text += !ok.is_boolean() ? "?" : ok.get<bool>() ? "ok" : "BREACHED";
    return text;
}

inline std::string guardrails(const json& stage) {
    const json& list = member(stage, "guardrails");
    if (!list.is_array() || list.empty()) return "-";
    std::string text;
    for (const json& guardrail : list) {
        if (!text.empty()) text += "; ";
        text += guardrail_text(guardrail);
    }
    return text;
}

inline void add_stage_row(output::TableBuilder& table, const json& stage) {
    table.add_cell(output::value_text(member(stage, "idx")));
    table.add_cell(cell(stage, "name"));
    table.add_cell(cell(stage, "state"));
    table.add_cell(fmt::format("{}/{}", count_of(member(stage, "agents_applied")), count_of(member(stage, "agents_total"))));
    table.add_cell(cell(stage, "bake_time"));
    table.add_cell(guardrails(stage));
}

inline std::vector<std::string> stage_headers() { return {"#", "STAGE", "STATE", "APPLIED", "BAKE", "GUARDRAILS"}; }

// Result lines are built from cells, which are terminal-safe already, and
// JSON texts, whose strings may still hold C1 controls.
inline void write_line(const output::Streams& s, const std::string& line) { output::writeln_out(s, output::sanitize(line)); }

inline const json* current_stage(const json& rollout) {
    const json& index = member(rollout, "current_stage");
    const json& stages = member(rollout, "stages");
    if (!stages.is_array()) return nullptr;
    // A negative index, or one past the end, names no stage: checked before
    // indexing, whatever the server sent.
    if (index.is_number_unsigned() || (index.is_number_integer() && index.get<std::int64_t>() >= 0)) {
        const auto i = index.get<std::uint64_t>();
        if (i < stages.size()) return &stages[static_cast<std::size_t>(i)];
    }
    return nullptr;
}

inline std::string rollout_head(const json& rollout) {
    std::string state = cell(rollout, "state");
    if (const json& reason = member(rollout, "halt_reason"); reason.is_string()) {
        state += ": " + reason.get<std::string>();
    }
    return output::kv_block({
        {"rollout", fill("RO-{} {}", {json_of(rollout, "number"), cell(rollout, "agent_kind")})},
        {"state", std::move(state)},
        {"revisions", revisions(rollout)},
        {"change sets", change_sets(rollout)},
        {"policy", cell(rollout, "policy")},
        {"created", fill("{} by {}", {output::time_cell(rollout, "created_at"), cell(rollout, "created_by")})},
    });
}

inline std::string rollout_detail(const json& rollout) {
    std::string text = rollout_head(rollout);
    if (const json& stages = member(rollout, "stages"); stages.is_array() && !stages.empty()) {
        output::TableBuilder table(stage_headers());
        for (const json& stage : stages) add_stage_row(table, stage);
        text += '\n';
        text += table.text();
    }
    return text;
}

inline void rollout_show(const output::Streams& s, const json& rollout) {
    if (s.json) return output::print_json(s, rollout);
    output::write_out(s, rollout_detail(rollout));
}

inline std::string progress_line(const json& rollout) {
    const std::string* state = cmds::text_member(rollout, "state");
    using cv_core::text::excerpt;
    std::string line =
        fill("RO-{} {}", {excerpt(output::json_text(member(rollout, "number"))), excerpt(state ? *state : "")});
    if (const json* stage = current_stage(rollout)) {
        line += fmt::format(": stage {} {} {}/{}", excerpt(output::cell(*stage, "name")),
                            excerpt(output::cell(*stage, "state")), count_of(member(*stage, "agents_applied")),
                            count_of(member(*stage, "agents_total")));
    }
    // Server texts headed for a terminal: control characters are shown, not
    // obeyed, a progress line stays one line, and each text is cut to a bound.
    return output::one_line(line);
}

inline constexpr std::array<std::string_view, 8> rollout_members{
    "number", "agent_kind", "state", "from_revision", "to_revision", "current_stage", "stages", "created_at"};

inline void add_rollout_row(output::TableBuilder& table, const json& rollout) {
    const json* stage = current_stage(rollout);
    table.add_cell("RO-" + json_of(rollout, "number"));
    output::add_found_cell(table, output::lookup(rollout, "agent_kind"));
    output::add_found_cell(table, output::lookup(rollout, "state"));
    table.add_cell(revisions(rollout));
    table.add_cell(stage ? cell(*stage, "name") : "-");
    table.add_cell(output::time_cell(rollout, "created_at"));
}

inline PagedList rollouts_list(const output::Streams& s) {
    // The kind, the state and the time are shown as their cells.
    return PagedList(s, {"ROLLOUT", "AGENT KIND", "STATE", "REVISIONS", "STAGE", "CREATED"}, rollout_members,
                     add_rollout_row, {.cells = 0b10000110, .parts = 0, .within = {}});
}

inline void rollout_started(const output::Streams& s, const json& reply) {
    if (s.json) return output::print_json(s, reply);
    write_line(s, fill("started RO-{} ({}) {}", {json_of(reply, "number"), cell(reply, "agent_kind"), revisions(reply)}));
}

inline void rollout_action_result(const output::Streams& s, const json& reply) {
    if (s.json) return output::print_json(s, reply);
    write_line(s, fill("RO-{}: {}", {json_of(reply, "number"), cell(reply, "state")}));
}

inline constexpr std::array<std::string_view, 10> pin_members{
    "id", "revision", "agent_id", "agent_kinds", "selector", "agents", "active_now", "starts_at", "expires_at", "reason"};

inline void add_pin_row(output::TableBuilder& table, const json& pin) {
    const json& agent = member(pin, "agent_id");
    output::add_found_cell(table, output::lookup(pin, "id"));
    table.add_cell("r" + json_of(pin, "revision"));
    table.add_cell(agent.is_string() ? "agent " + agent.get<std::string>()
                                     : output::value_text(member(pin, "agent_kinds")) + " " +
                                           render::selector_cell(member(pin, "selector")));
    output::add_found_cell(table, output::lookup(pin, "agents"));
    output::add_found_cell(table, output::lookup(pin, "active_now"));
    table.add_cell(output::time_cell(pin, "starts_at"));
    table.add_cell(output::time_cell(pin, "expires_at"));
    output::add_found_cell(table, output::lookup(pin, "reason"));
}

inline PagedList pins_list(const output::Streams& s) {
    // The revision, the agent id and the selector are read whole, the rest
    // as their cells.
    return PagedList(s, {"ID", "REVISION", "TARGET", "AGENTS", "ACTIVE", "FROM", "UNTIL", "REASON"}, pin_members,
                     add_pin_row, {.cells = 0b1111101001, .parts = 0, .within = {}});
}

inline void pin_created(const output::Streams& s, const json& reply) {
    if (s.json) return output::print_json(s, reply);
    write_line(s, fill("pin {} to r{}: {} agent(s)", {cell(reply, "id"), json_of(reply, "revision"), cell(reply, "agents")}));
}

inline constexpr std::array<std::string_view, 7> change_set_members{
    "number", "state", "approved", "validated", "author", "base_revision", "title"};

inline void add_change_set_row(output::TableBuilder& table, const json& item) {
    table.add_cell("CS-" + json_text(member(item, "number")));
    for (const std::string_view key : {"state", "approved", "validated", "author"})
        output::add_found_cell(table, output::lookup(item, key));
    table.add_cell("r" + json_text(member(item, "base_revision")));
    output::add_found_cell(table, output::lookup(item, "title"));
}

inline PagedList change_sets_list(const output::Streams& s) {
    // The number and the base revision are shown as JSON texts, the others
    // as their cells.
    return PagedList(s, {"CHANGE SET", "STATE", "APPROVED", "VALIDATED", "AUTHOR", "BASE", "TITLE"},
                     change_set_members, add_change_set_row, {.cells = 0b1011110, .parts = 0, .within = {}});
}

// Only a number that is a change set's shows as one; anything else is "-".
inline std::string change_set_cell(const json& revision) {
    const json& number = output::member(revision, "change_set");
    if (number.is_number_integer() && !(number.is_number_unsigned() && number.get<std::uint64_t>() > INT64_MAX)) {
        return "CS-" + std::to_string(number.get<std::int64_t>());
    }
    return "-";
}

inline constexpr std::array<std::string_view, 6> revision_members{
    "revision", "created_at", "created_by", "change_set", "change", "message"};

inline void add_revision_cells(output::TableBuilder& table, const json& item) {
    table.add_cell("r" + output::json_text(output::member(item, "revision")));
    table.add_cell(output::time_cell(item, "created_at"));
    output::add_found_cell(table, output::lookup(item, "created_by"));
    table.add_cell(change_set_cell(item));
}

inline void add_revision_row(output::TableBuilder& table, const json& item) {
    add_revision_cells(table, item);
    output::add_found_cell(table, output::lookup(item, "message"));
}

inline void add_file_revision_row(output::TableBuilder& table, const json& item) {
    add_revision_cells(table, item);
    output::add_found_cell(table, output::lookup(item, "change"));
    output::add_found_cell(table, output::lookup(item, "message"));
}

inline PagedList revision_log_list(const output::Streams& s, bool change) {
    std::vector<std::string> headers{"REVISION", "CREATED", "AUTHOR", "CHANGE SET"};
    if (change) headers.emplace_back("CHANGE");
    headers.emplace_back("MESSAGE");
    // The revision is shown as its JSON text and the change set read whole,
    // the others as their cells.
    return PagedList(s, std::move(headers), revision_members, change ? add_file_revision_row : add_revision_row,
                     {.cells = 0b110110, .parts = 0, .within = {}});
}

}  // namespace rollout_whole

// `catalog show`'s text of a plugin, as it was over the reply read whole.
namespace plugin_whole {

using nlohmann::json;
namespace output = va_deveziru::output;

// A text as it is (made terminal-safe, even when empty); anything else by `other`.
template <class Other>
std::string text_or(const json& value, Other other) {
    if (value.is_string()) return output::sanitize(value.get_ref<const std::string&>());
    return other(value);
}

// The text before the first line end ("\n", or "\r\n"); all of it without one.
inline std::string first_line(std::string_view text) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::string(text);
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return std::string(line);
}

// The options table's rows, one per member of the schema's "properties" in
// key order; none when "properties" is no object.
inline std::vector<output::Row> option_rows(const json& schema) {
    const json& properties = output::member(schema, "properties");
    std::vector<output::Row> rows;
    if (!properties.is_object()) return rows;
    std::vector<std::string> required;
    if (const json& names = output::member(schema, "required"); names.is_array())
        for (const json& name : names)
            if (name.is_string()) required.push_back(name.get<std::string>());
    for (const auto& [name, option] : properties.items()) {
        const json& description = output::member(option, "description");
        rows.push_back({
            output::sanitize(name),
            text_or(output::member(option, "type"), [](const json& v) { return output::value_text(v); }),
            std::find(required.begin(), required.end(), name) != required.end() ? "yes" : "-",
            text_or(output::member(option, "default"),
                    [](const json& v) { return v.is_null() ? std::string("-") : output::sanitize(output::json_text(v)); }),
            description.is_string() ? output::sanitize(first_line(description.get_ref<const std::string&>())) : "",
        });
    }
    return rows;
}

inline void plugin_detail(const output::Streams& s, const json& reply, va_deveziru::AgentKind kind,
                          std::string_view version) {
    if (s.json) {
        output::print_json(s, reply);
        return;
    }
    const std::string title = output::cell(reply, "section") + "." + output::cell(reply, "plugin") + " (" +
                              std::string(word(kind)) + " " + output::sanitize(version) + ")";
    std::string text = output::kv_block({
        {"plugin", title},
        {"description", output::cell(reply, "description")},
        {"since", output::cell(reply, "since")},
        {"deprecated", output::cell(reply, "deprecated")},
    });
    const json& schema = output::member(reply, "schema");
    if (output::member(schema, "properties").is_object()) {
        text += "\noptions:\n";
        const std::string options =
            output::table({"OPTION", "TYPE", "REQUIRED", "DEFAULT", "DESCRIPTION"}, option_rows(schema));
        std::size_t start = 0;
        while (start < options.size()) {
            const std::size_t end = options.find('\n', start);
            text += "  ";
            text.append(options, start, end - start + 1);
            start = end + 1;
        }
    }
    // Configuration meant to be copied: its lines as the server wrote them,
    // but no control that the terminal would obey (a "\r" before a line
    // feed ends the line with it).
    if (const json& sample = output::member(reply, "sample"); sample.is_string()) {
        if (const std::string& body = sample.get_ref<const std::string&>(); !body.empty()) {
            std::string lines;
            lines.reserve(body.size());
            for (std::size_t i = 0; i < body.size(); ++i)
                if (body[i] != '\r' || i + 1 == body.size() || body[i + 1] != '\n') lines += body[i];
            text += "\nsample:\n" + output::sanitize(lines);
            if (!body.ends_with('\n')) text += "\n";
        }
    }
    output::write_out(s, text);
}

}  // namespace plugin_whole

}  // namespace cv_test
