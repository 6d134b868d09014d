#pragma once

// The reference view of a record that ends with a list: the record built
// whole, and its list taken element by element from the value. The views
// reading their replies element by element must print alike.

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

}  // namespace cv_test
