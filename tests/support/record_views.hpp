#pragma once

// The reference view of a record that ends with a list: the record built
// whole, and its list taken element by element from the value. The views
// reading their replies element by element must print alike.

#include <string>

#include <nlohmann/json.hpp>

#include "va-deveziru/output/output.hpp"
#include "va-deveziru/views/paged.hpp"

namespace cv_test {

// What `View` prints of `record`, built whole: in JSON mode the record.
template <const va_deveziru::render::RecordWithList& View>
void whole_record_view(const va_deveziru::output::Streams& s, const nlohmann::json& record) {
    namespace output = va_deveziru::output;
    if (s.json) {
        output::print_json(s, record);
        return;
    }
    va_deveziru::render::PagedList list = View.table(s);
    list.add_values(output::member(record, View.list));
    std::string text = View.head(record);
    if (View.shown_empty || list.has_rows()) text += '\n';
    output::write_out(s, text);
    if (View.shown_empty || list.has_rows()) list.finish();
}

}  // namespace cv_test
