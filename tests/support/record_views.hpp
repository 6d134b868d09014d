#pragma once

// The reference views of records that hold lists: the record built whole,
// and its lists taken element by element from the value, or the views as
// they were before they read their replies element by element. Those
// views must print alike.

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "va-deveziru/output/output.hpp"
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

}  // namespace cv_test
