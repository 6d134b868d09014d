#include "va-deveziru/output/held_page.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "va-deveziru/output/output.hpp"

namespace va_deveziru::output {

namespace {

constexpr std::string_view items_name = "items";
constexpr std::string_view cursor_name = "next_cursor";

// Hands on to `put` what a writer hands on, less its first `head` bytes and
// its last `tail`: the braces of an object whose members are written among
// others. Holds back no more than `tail` bytes.
class Trimmed {
public:
    Trimmed(const std::function<void(std::string_view)>& put, std::size_t head, std::size_t tail)
        : put_(put), head_(head), tail_(tail) {}

    void operator()(std::string_view part) {
        const std::size_t cut = std::min(head_, part.size());
        part.remove_prefix(cut);
        head_ -= cut;
        if (part.size() >= tail_) {
            if (!held_.empty()) put_(held_);
            if (part.size() > tail_) put_(part.substr(0, part.size() - tail_));
            held_.assign(part.substr(part.size() - tail_));
            return;
        }
        held_ += part;
        if (held_.size() > tail_) {
            put_(std::string_view(held_).substr(0, held_.size() - tail_));
            held_.erase(0, held_.size() - tail_);
        }
    }

private:
    const std::function<void(std::string_view)>& put_;
    std::size_t head_;
    std::size_t tail_;
    std::string held_;
};

}  // namespace

void HeldPage::clear() {
    for (Side& side : sides_) {
        side.held.truncate(HeldItems::Mark());
        side.named = 0;
    }
    cursor_.truncate(HeldItems::Mark());
    cursor_named_ = false;
    cursor_is_text_ = false;
    items_ = Items::absent;
}

HeldItems& HeldPage::member(std::string_view name) {
    if (name == cursor_name) {
        cursor_.truncate(HeldItems::Mark());
        cursor_named_ = true;
        cursor_is_text_ = false;
        return cursor_;
    }
    Side& side = sides_[name < items_name ? 0 : name < cursor_name ? 1 : 2];
    if (side.named++ == 0) side.held.start(true);
    side.held.key(name);
    return side.held;
}

void HeldPage::end(Items items) {
    for (Side& side : sides_) {
        if (side.named != 0) side.held.end();
    }
    items_ = items;
}

void HeldPage::write(const HeldItems& items, std::size_t depth, const std::function<void(std::string_view)>& put) const {
    const Items shown_items = every_page_ ? Items::list : items_;
    const bool cursor_shown = every_page_ || cursor_named_;
    if (sides_[0].named == 0 && sides_[1].named == 0 && sides_[2].named == 0 && shown_items == Items::absent &&
        !cursor_shown) {
        put("{}");
        return;
    }
    const std::string line_break = "\n" + std::string(2 * depth, ' ');
    bool first = true;
    const auto next = [&]() -> std::string_view { return std::exchange(first, false) ? "{" : ","; };
    // A side is written as an object at the page's own depth: its members'
    // lines are the page's, between the object's braces, each after a line
    // break.
    const auto side = [&](const Side& s) {
        if (s.named == 0) return;
        put(next());
        const std::size_t brace = line_break.size() + 1;
        Trimmed trimmed(put, brace, brace);
        s.held.write(line_break, [&](std::string_view part) { trimmed(part); });
    };
    side(sides_[0]);
    if (shown_items != Items::absent) {
        std::string text(next());
        text += line_break + "  \"items\": ";
        if (shown_items == Items::null) {
            put(text + "null");
        } else if (items.count() == 0) {
            put(text + "[]");
        } else {
            put(text + '[');
            // A line break in the printed JSON is always one between members
            // or elements: texts have theirs escaped.
            items.write(line_break + "    ", put);
            put(line_break + "  ]");
        }
    }
    side(sides_[1]);
    if (cursor_shown) {
        std::string text(next());
        text += line_break + "  \"next_cursor\": ";
        if (every_page_ || (!cursor_is_text_ && cursor_.count() == 0)) {
            put(text + "null");
        } else if (cursor_is_text_) {
            append_pretty(text, nlohmann::json(cursor_text_), depth + 1);
            put(text);
        } else {
            put(text);
            const std::string member_break = line_break + "  ";
            Trimmed trimmed(put, member_break.size(), 0);
            cursor_.write(member_break, [&](std::string_view part) { trimmed(part); });
        }
    }
    side(sides_[2]);
    put(line_break + "}");
}

}  // namespace va_deveziru::output
