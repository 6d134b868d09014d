#pragma once

// The reference views of records that hold lists: the record built whole,
// and its lists taken element by element from the value, or the views as
// they were before they read their replies element by element. Those
// views must print alike.

#include <array>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "va-deveziru/output/output.hpp"
#include "va-deveziru/views/connection.hpp"
#include "va-deveziru/views/fleet.hpp"
#include "va-deveziru/views/paged.hpp"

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

// What `View` prints of `record`, built whole: in JSON mode the record.
template <const va_deveziru::render::RecordWithList& View>
void whole_record_view(const va_deveziru::output::Streams& s, const nlohmann::json& record) {
    namespace output = va_deveziru::output;
    if (s.json) {
        output::print_json(s, record);
        return;
    }
    const nlohmann::json& elements = output::member(record, View.list);
    va_deveziru::render::PagedList list = View.table(s, ValueList(elements));
    list.add_values(elements);
    std::string text = View.head(record);
    if (View.shown_empty || list.has_rows()) text += '\n';
    output::write_out(s, text);
    if (View.shown_empty || list.has_rows()) list.finish();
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

// What `connection show` printed of the record built whole.
inline void connection_detail_whole(const va_deveziru::output::Streams& s, const nlohmann::json& reply) {
    using va_deveziru::output::cell;
    using va_deveziru::output::member;
    namespace output = va_deveziru::output;
    namespace connection = va_deveziru::connection;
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
        if (held.is_object()) text += "\nheld run:\n" + connection::run_details(held);
        if (last.is_object() && member(last, "id") != member(held, "id"))
            text += "\nlast run:\n" + connection::run_details(last);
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

}  // namespace cv_test
