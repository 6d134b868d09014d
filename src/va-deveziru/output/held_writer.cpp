#include "va-deveziru/output/held_writer.hpp"

#include <span>
#include <string>
#include <vector>

#include "cv-core/varint.hpp"
#include "va-deveziru/output/held_events.hpp"
#include "va-deveziru/output/held_items.hpp"
#include "va-deveziru/output/held_shapes.hpp"
#include "va-deveziru/output/held_values.hpp"

namespace va_deveziru::output {

void HeldItems::write(std::string_view line_break, const std::function<void(std::string_view)>& put) const {
    // A shape as it is written: its fixed text, cut where the values go,
    // and its values' slots.
    struct LaidShape {
        std::string text;
        std::vector<std::size_t> cuts;
        std::vector<std::uint32_t> slots;
    };
    held::Fields fields;
    held::Written out(held::written_part + held::written_part / 4);
    std::vector<LaidShape> laid;
    std::size_t n = 0;
    // The code a run of parts at a time, each sealed block one: an item
    // lies whole in one run.
    code_.read([&](const std::span<const std::string_view> parts) {
        held::LongItem long_item_writer(parts, out, line_break, put);
        for (std::size_t part_at = 0; part_at < parts.size(); ++part_at) {
            std::string_view part = parts[part_at];
            std::size_t at = 0;
            while (at < part.size()) {
                const std::size_t tag = cv_core::varint::take(part, at);
                if (tag >= held::first_shape_tag) {
                    const std::size_t index = (tag - held::first_shape_tag) / 2;
                    if (index >= laid.size()) laid.resize(index + 1);
                    LaidShape& shape = laid[index];
                    if ((tag - held::first_shape_tag) % 2 != 0) {
                        const std::size_t size = cv_core::varint::take(part, at);
                        const std::string_view events = part.substr(at, size);
                        held::lay_out(events, line_break, shape.text, shape.cuts);
                        fields.place(events, shape.slots);
                        at += events.size();
                    }
                    if (n++ != 0) out.put(",");
                    const std::size_t from = fields.write_item(part, at, shape.text.data(), shape.cuts, shape.slots.data(), out);
                    out.put(std::string_view(shape.text).substr(from, shape.cuts.back() - from));
                } else if (tag == held::long_item) {
                    if (n++ != 0) out.put(",");
                    out.put(line_break);
                    held::LongItem::At from{part_at, at};
                    long_item_writer.value(from, 0);
                    part_at = from.part;
                    at = from.at;
                    part = parts[part_at];
                } else {  // held::forget_code
                    laid.clear();
                    fields.clear();
                }
                if (out.size() >= held::written_part) {
                    put(std::string_view(out.data(), out.size()));
                    out.clear();
                }
            }
        }
    });
    if (out.size() != 0) put(std::string_view(out.data(), out.size()));
}

}  // namespace va_deveziru::output
