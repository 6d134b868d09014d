#include "va-deveziru/output/held_items.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace output = va_deveziru::output;

namespace {

// An item as a list of hosts gives it, indented: lines that repeat, values
// that take turns, numbers that count up.
std::string held_host(int n) {
    static constexpr const char* zones[] = {"fra1", "ams3", "lon2", "par1"};
    const std::string s = std::to_string(10 + n % 50);
    return "{\n  \"address\": \"10.0." + std::to_string(n / 256 % 256) + "." + std::to_string(n % 256) +
           "\",\n  \"created_at\": \"2025-11-04T08:12:" + s + ".481920Z\",\n  \"id\": \"h-" +
           std::to_string(1000000 + n) + "\",\n  \"kind\": \"" + (n % 7 == 0 ? "pod" : "server") +
           "\",\n  \"labels\": {\n    \"datacenter\": \"" + zones[n % 4] + "\",\n    \"team\": \"team-" +
           std::to_string(n % 6) + "\"\n  },\n  \"name\": \"host-" + std::to_string(n) + "." + zones[n % 4] +
           ".example.net\"\n}";
}

std::vector<std::string> held_hosts(int first, int count) {
    std::vector<std::string> out;
    for (int n = first; n < first + count; ++n) out.push_back(held_host(n));
    return out;
}

// What `write` must give: each item's lines after the line break, items
// after a comma.
std::string held_expected(const std::vector<std::string>& items, std::string_view line_break) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) out += ',';
        out += line_break;
        for (const char c : items[i]) {
            if (c == '\n')
                out += line_break;
            else
                out += c;
        }
    }
    return out;
}

std::string held_written(const output::HeldItems& held, std::string_view line_break) {
    std::string out;
    held.write(line_break, [&](std::string_view part) {
        EXPECT_FALSE(part.empty());
        out += part;
    });
    return out;
}

struct HeldAppend {
    std::vector<std::string> items;
};
// Marks where the list stands, or drops what came after the mark.
struct HeldMark {};
struct HeldDrop {};
using HeldStep = std::variant<HeldAppend, HeldMark, HeldDrop>;

struct HeldCase {
    const char* name;
    std::vector<HeldStep> steps;
};

std::vector<std::string> held_cycle(int count, int period) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back("{\n  \"kind\": \"k" + std::to_string(i % period) + "\"\n}");
    return out;
}

}  // namespace

// Every case is checked against the items written plainly, after every
// step: a line copied from the wrong item, a prefix or suffix miscounted or
// a mark that loses the items coded against show as a difference.
TEST(HeldItems, WritesEveryItemAsItWasTaken) {
    const std::string long_line(70000, 'x');
    std::string long_changed = long_line;
    long_changed[35000] = 'y';
    std::vector<std::string> long_run(150, "  \"same\": 1,");
    std::string many_lines = "{";
    for (const std::string& l : long_run) many_lines += "\n" + l;
    std::string many_changed = many_lines;
    many_changed.replace(many_changed.size() - 3, 1, "2");
    const std::vector<HeldCase> cases{
        {"one item", {HeldAppend{{"{\n  \"a\": 1\n}"}}}},
        {"equal items", {HeldAppend{{"{\n  \"a\": 1\n}", "{\n  \"a\": 1\n}", "{\n  \"a\": 1\n}"}}}},
        {"empty items and lines",
         {HeldAppend{{"", "{}", "[]", "", "\n", "\n\n", "a\n\nb", "\n", "{}"}}}},
        {"items of more lines, then fewer",
         {HeldAppend{{"{\n  \"a\": 1\n}", "{\n  \"a\": 1,\n  \"b\": 2,\n  \"c\": 3\n}", "{\n  \"a\": 1\n}", "{}",
                      "{\n  \"a\": 1,\n  \"b\": 2,\n  \"c\": 3\n}"}}}},
        {"lines that only grow or shrink at one end",
         {HeldAppend{{"abc", "abcdef", "abc", "xabc", "abc", "ab", "", "abcabc", "abc"}}}},
        {"lines longer than a short count, changed in the middle",
         {HeldAppend{{long_line, long_changed, long_line + "\n" + long_changed, long_changed + "\n" + long_line,
                      "a\n" + long_line}}}},
        {"runs of more equal lines than one count holds", {HeldAppend{{many_lines, many_lines, many_changed, many_lines}}}},
        {"UTF-8 and escapes, changed inside a character",
         {HeldAppend{{"{\n  \"n\": \"na\xc3\xafve \\\"q\\\" \\u0001\"\n}", "{\n  \"n\": \"na\xc3\xaeve \\\"q\\\" \\u0001\"\n}",
                      "{\n  \"n\": \"\xe2\x82\xac\\n\"\n}", "{\n  \"n\": \"\xe2\x82\xac\\t\"\n}"}}}},
        {"values taking turns within the items looked back on, and beyond them",
         {HeldAppend{held_cycle(40, 3)}, HeldAppend{held_cycle(40, 8)}, HeldAppend{held_cycle(40, 9)}}},
        {"hosts past the first part handed on", {HeldAppend{held_hosts(0, 6000)}}},
        {"a page dropped, then more taken",
         {HeldAppend{held_hosts(0, 20)}, HeldMark{}, HeldAppend{held_hosts(20, 13)}, HeldDrop{},
          HeldAppend{held_hosts(500, 20)}}},
        {"a page dropped before any item", {HeldMark{}, HeldAppend{held_hosts(0, 3)}, HeldDrop{}, HeldAppend{held_hosts(7, 3)}}},
        {"a page with no items dropped",
         {HeldAppend{held_cycle(10, 5)}, HeldMark{}, HeldDrop{}, HeldAppend{held_cycle(10, 4)}}},
        {"a mark taken again after a drop",
         {HeldAppend{held_hosts(0, 9)}, HeldMark{}, HeldAppend{held_hosts(9, 9)}, HeldDrop{}, HeldAppend{held_hosts(30, 2)},
          HeldMark{}, HeldAppend{held_cycle(12, 3)}, HeldDrop{}, HeldAppend{held_hosts(40, 12)}}},
    };
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(c.name);
        output::HeldItems held;
        output::HeldItems::Mark mark;
        std::vector<std::string> model;
        std::size_t marked = 0;
        for (const HeldStep& step : c.steps) {
            if (const auto* append = std::get_if<HeldAppend>(&step)) {
                for (const std::string& item : append->items) held.append(item);
                model.insert(model.end(), append->items.begin(), append->items.end());
            } else if (std::holds_alternative<HeldMark>(step)) {
                held.mark(mark);
                marked = model.size();
            } else {
                held.truncate(mark);
                model.resize(marked);
            }
            ASSERT_EQ(held.count(), model.size());
            for (const std::string_view line_break : {"\n", "\n    "})
                ASSERT_TRUE(held_written(held, line_break) == held_expected(model, line_break));
        }
    }
}

// What the coding is for: alike items held in a small part of their text.
TEST(HeldItems, HoldsAlikeItemsInAFractionOfTheirText) {
    output::HeldItems held;
    std::size_t text = 0;
    for (const std::string& item : held_hosts(0, 2000)) {
        held.append(item);
        text += item.size();
    }
    EXPECT_LT(held.held_size() * 5, text) << held.held_size() << " of " << text;
}
