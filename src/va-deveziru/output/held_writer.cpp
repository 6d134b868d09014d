/*
 * Turns coded list items back into indented JSON text, handed to a callback in pieces. A tag
 * either names a shape, whose fixed text is merged with the values that follow, starts an item
 * spelled out as events, or drops the shapes known so far. Shapes, slots and the item count last
 * from one `write` to the next, so runs must come in coded order, with `finish` after the last.
 */
#include "va-deveziru/output/held_writer.hpp"

#include "cv-core/varint.hpp"
#include "va-deveziru/output/held_events.hpp"
#include "va-deveziru/output/held_shapes.hpp"

namespace va_deveziru::output::held {

// Neither argument is copied: the line break's characters and the `std::function` itself must
// outlive the writer.
ItemsWriter::ItemsWriter(std::string_view line_break, const std::function<void(std::string_view)>& put)
    : line_break_(line_break), put_(put), out_(written_part + written_part / 4) {}

void ItemsWriter::write(std::span<const std::string_view> parts) {
    EventItemWriter event_item(parts, out_, line_break_, put_);
    for (std::size_t part_at = 0; part_at < parts.size(); ++part_at) {
        std::string_view part = parts[part_at];
        std::size_t at = 0;
        while (at < part.size()) {
            const std::size_t tag = cv_core::varint::take(part, at);
            if (tag >= first_shape_tag) {
                // Each shape has two tags: an offset of 5 gives index 2, and being odd it says the
                // definition comes before the values.
                const std::size_t index = (tag - first_shape_tag) / 2;
                if (index >= laid_.size()) laid_.resize(index + 1);
                LaidShape& shape = laid_[index];
                if ((tag - first_shape_tag) % 2 != 0) {
                    const std::size_t size = cv_core::varint::take(part, at);
                    const std::string_view events = part.substr(at, size);
                    lay_out(events, line_break_, shape.text, shape.cuts);
                    slots_.place(events, shape.slots);
                    at += events.size();
                }
                if (count_++ != 0) out_.put(",");
                const std::size_t from = slots_.write_item(part, at, shape.text.data(), shape.cuts, shape.slots.data(), out_);
                out_.put(std::string_view(shape.text).substr(from, shape.cuts.back() - from));
            } else if (tag == long_item) {
                if (count_++ != 0) out_.put(",");
                out_.put(line_break_);
                EventItemWriter::At from{part_at, at};
                event_item.value(from, 0);
                // The item may have ended in a later part, so reading resumes there.
                part_at = from.part;
                at = from.at;
                part = parts[part_at];
            } else {  // forget_code
                // `count_` is kept, so the next item still gets its comma.
                laid_.clear();
                slots_.clear();
            }
            if (out_.size() >= written_part) {
                put_(std::string_view(out_.data(), out_.size()));
                out_.clear();
            }
        }
    }
}

void ItemsWriter::finish() {
    if (out_.size() != 0) put_(std::string_view(out_.data(), out_.size()));
    out_.clear();
}

}  // namespace va_deveziru::output::held
