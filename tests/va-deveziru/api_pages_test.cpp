#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../support/combined_pages.hpp"
#include "../support/live_heap.hpp"
#include "../support/random_pages.hpp"
#include "cv-core/error.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/output/held_items.hpp"
#include "va-deveziru/output/held_page.hpp"
#include "va-deveziru/output/output.hpp"

namespace {

using namespace va_deveziru;
using nlohmann::json;

// Pages are read by the page scanner, and by nlohmann-json wherever the two
// could read a page apart; each case below compares both.

struct Collect : api::ItemSink {
    // Taking each item whole, or a copy: the reader builds the next item in
    // the same value either way.
    bool take = false;
    json items = json::array();
    void item(json& item) override { items.push_back(take ? std::move(item) : item); }
    void drop_page_items() override { items = json::array(); }
};

// Items taken as the events of their text and held, as a list printed
// whole holds them; the items of a page read again as values come as
// values. The page's other members are held beside them.
struct CollectHeld : api::ItemSink {
    output::HeldItems held;
    output::HeldItems::Mark page;
    output::HeldPage rest;
    CollectHeld() { held.mark(page); }
    void item(json& item) override { held.append_value(item); }
    output::HeldItems* held_items() override { return &held; }
    output::HeldPage* held_rest() override { return &rest; }
    void drop_page_items() override { held.truncate(page); }
    std::string written() const {
        std::string out;
        held.write("\n  ", [&](std::string_view part) { out += part; });
        return out;
    }
    // The page, its items in place, nested `depth` deep.
    std::string page_written(std::size_t depth = 0) const {
        std::string out;
        rest.write(held, depth, [&](std::string_view part) { out += part; });
        return out;
    }
};

// Items taken as the cells of the members a table shows, each what
// `append_found_cell` writes of its member; the items of a page whose cells
// could read otherwise come as values, and their cells are found in them.
// With `shown`, the members shown as their cells alone: an item built
// where cells are refused has their lists and objects as the cells' texts;
// `built` counts the lists and objects it found built.
struct CollectCells : api::ItemSink {
    std::span<const std::string_view> members;
    std::uint64_t shown = 0;
    std::size_t built = 0;
    // Items that came as values, their page's cells refused.
    std::size_t values = 0;
    std::vector<std::vector<std::string>> rows;
    void item(json& item) override {
        ++values;
        std::vector<const json*> found;
        output::lookup_each(item, members, found);
        // An empty cell text comes as the least value that shows it.
        static const json shows_empty{{"display_name", ""}};
        for (const json* member : found) built += member != nullptr && member->is_structured() && *member != shows_empty;
        rows.push_back(cells_of(found));
    }
    bool takes_cells() const override { return true; }
    std::uint64_t cell_members() const override { return shown; }
    void item_cells(std::span<const std::string_view> cells, std::uint64_t plain) override {
        std::vector<std::string>& row = rows.emplace_back(cells.begin(), cells.end());
        for (std::size_t i = 0; i < row.size(); ++i) {
            if ((plain >> i & 1) == 0) continue;
            for (const char c : row[i]) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << row[i];
        }
    }
    void drop_page_items() override { rows.clear(); }
    static std::vector<std::string> cells_of(std::span<const json* const> found) {
        std::vector<std::string> row;
        for (const json* member : found) output::append_found_cell(row.emplace_back(), member);
        return row;
    }
};

// The value as text with the type of each number marked: 1 and 1.0 are
// equal values, and so are a signed and an unsigned 0.
std::string typed(const json& value) {
    std::string text;
    switch (value.type()) {
        case json::value_t::array:
            for (const json& element : value) text += typed(element) + ",";
            return "[" + text + "]";
        case json::value_t::object:
            for (const auto& [key, member] : value.items()) text += json(key).dump() + ":" + typed(member) + ",";
            return "{" + text + "}";
        case json::value_t::number_integer:
            return "i" + value.dump();
        case json::value_t::number_unsigned:
            return "u" + value.dump();
        case json::value_t::number_float:
            return "f" + value.dump();
        default:
            return value.dump();
    }
}

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Whether the page read whole is a list page: an object whose (last)
// "items", if any, is an array or null. Any other page is refused, by
// either reader alike.
bool is_list_page(const json& whole) {
    return whole.is_object() && (!whole.contains("items") || whole["items"].is_array() || whole["items"].is_null());
}

// What `ListPageReader::read` tells of a page besides its items: what its "items"
// are, and its "next_cursor" when a text (else null).
json summary(const api::PageRest& rest) {
    static constexpr std::string_view items[] = {"absent", "null", "list"};
    return {{"items", items[static_cast<std::size_t>(rest.items)]},
            {"next_cursor", rest.next_cursor ? json(*rest.next_cursor) : json()}};
}

// The same of a list page read whole.
json rest_of(const json& whole) {
    const auto items = whole.find("items");
    return summary({cv_test::next_cursor(whole), items == whole.end()  ? api::PageRest::Items::absent
                                             : items->is_array() ? api::PageRest::Items::list
                                                                 : api::PageRest::Items::null});
}

// What `ListPageReader::read` tells of the page besides its items, or "refused"
// when it throws NotAListPage.
json read_rest(std::string_view body, std::span<const std::string_view> members, api::ItemSink& sink) {
    try {
        return summary(api::ListPageReader().read(body, members, sink));
    } catch (const api::NotAListPage&) {
        return "refused";
    }
}

json read_rest(std::string_view body, api::ItemSink& sink) { return read_rest(body, {}, sink); }

// As `read_rest`, read by `reader`, which keeps what it met on the pages
// before.
json read_rest(api::ListPageReader& reader, std::string_view body, std::span<const std::string_view> members,
               api::ItemSink& sink) {
    try {
        return summary(reader.read(body, members, sink));
    } catch (const api::NotAListPage&) {
        return "refused";
    }
}

// What reading the page whole gives: its "items" when they are an array,
// and the rest of the page when it is an object.
void expect_as_whole(const std::string& body, bool take) {
    const json whole = api::parse_body(body);
    Collect sink;
    sink.take = take;
    const json rest = read_rest(body, sink);
    if (!is_list_page(whole)) {
        EXPECT_EQ(rest, "refused") << body;
        EXPECT_EQ(sink.items, json::array()) << body;
        return;
    }
    EXPECT_EQ(typed(rest), typed(rest_of(whole))) << body;
    const json& items = whole.contains("items") ? whole["items"] : json();
    EXPECT_EQ(typed(sink.items), typed(items.is_array() ? items : json::array())) << body;
}

// Items held from their events, and written, print as the items of the page
// read whole print: each line after the line break, the items after commas.
void expect_held_as_whole(const std::string& body) {
    const json whole = api::parse_body(body);
    std::vector<std::string> expected;
    if (is_list_page(whole)) {
        for (const json& item : whole.value("items", json::array())) expected.push_back(output::pretty_json(item));
    }
    const json expected_rest = is_list_page(whole) ? rest_of(whole) : json("refused");
    CollectHeld held;
    // Read from a buffer of the page's size alone: the held items may read
    // its texts past their ends, but never past the page's.
    const std::unique_ptr<char[]> page(new char[body.size()]);
    std::copy(body.begin(), body.end(), page.get());
    EXPECT_EQ(typed(read_rest({page.get(), body.size()}, held)), typed(expected_rest)) << body;
    std::string printed;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        printed += i == 0 ? "\n  " : ",\n  ";
        for (const char c : expected[i]) printed += c == '\n' ? std::string("\n  ") : std::string(1, c);
    }
    EXPECT_EQ(held.held.count(), expected.size()) << body;
    EXPECT_EQ(held.written(), printed) << body;
    if (!is_list_page(whole)) return;
    // The page printed whole, its other members held apart, as the one
    // reply of a list, and as the last page of several.
    EXPECT_EQ(held.page_written(), output::pretty_json(whole)) << body;
    std::string nested_two;
    output::append_pretty(nested_two, whole, 2);
    EXPECT_EQ(held.page_written(2), nested_two) << body;
    json every = whole;
    if (!every["items"].is_array()) every["items"] = json::array();
    every["next_cursor"] = nullptr;
    held.rest.as_every_page();
    EXPECT_EQ(held.page_written(), output::pretty_json(every)) << body;
}

void expect_as_whole(const std::string& body) {
    for (const bool take : {false, true}) expect_as_whole(body, take);
    expect_held_as_whole(body);
}

TEST(ReadListPage, ReadsAPageAsParsingItWholeDoes) {
    const std::vector<std::string> bodies{
        R"({"items":[{"a":1,"b":{"c":[1,2.5,null]}},"x",[{"k":true}],{}],"next_cursor":"n","z":{"items":[9]}})",
        R"({"total":3,"items":[],"next_cursor":null})",
        // The last "items" counts, whatever came before it.
        R"({"items":[1,2],"n":1,"items":[3]})",
        R"({"items":[1],"items":5})",
        // No "items", or null ones: a page without items.
        R"({"items":null,"next_cursor":null})",
        R"({"total":0})",
        "{}",
        R"({"items":[1],"items":null})",
        R"({"items":null,"items":[2]})",
        R"({"items":{"a":1}})",
        R"({"items":{"a":[1]},"items":[2]})",
        R"({"items":[{"a":1,"a":{"b":2}}]})",
        // Items of changing shapes, each read into the value of the one before.
        R"({"items":[{"a":1,"b":[1,2,3],"c":"a text longer than a short one"},{"a":"x","b":[4],"c":"short"},)"
        R"({"b":{"c":1}},{"a":{"b":1,"z":[]},"c":2},{},[1,2],{"a":[{"x":1},{"y":2}]},{"a":[{"x":3}]},"s",)"
        R"({"a":{"b":1,"c":2},"a":{"c":3}},{"a":[1,2],"a":[3]},{"a":"t","a":5},{"a":5,"a":"t"},null]})",
        // Objects within items change too: a member of one named as an
        // item's own member of the item before, emptied, replaced.
        R"({"items":[{"l":{"n":"x","m":1},"n":"a"},{"l":{},"n":"b"},{"l":{"n":"y"},"n":"c"},{"l":null,"n":"d"},)"
        R"({"l":{"m":2,"n":"z"},"n":"e"},{"l":[{"n":1}],"n":"f"},{"l":{"m":{"n":3}},"n":"g"},{"l":{"m":4},"n":"h"},)"
        R"({"n":"i","l":{"n":"j","n":"k"}},{"n":"i","l":{"n":"l"}}]})",
        // A member named twice, first an object: the items after, of its
        // shape, have that object whole, nested deeper or not.
        R"({"items":[{"name":"h1","labels":{"env":"prod"},"labels":"x"},{"name":"h2","labels":{"env":{"deep":1}}},)"
        R"({"name":"h3","labels":{"env":"dev"}}],"next_cursor":null})",
        R"({"items":[{"name":"h1","labels":{"env":"a"},"labels":2},{"name":"h2","labels":{"env":"b","zone":"z"}}]})",
        R"({"a":{"items":[1]},"b":[{"items":[2]}]})",
        // Read by nlohmann-json after the scanner handed over items and then
        // refused what follows them: the items count once.
        R"({"items":[1,{"a":"b"}],"big":123456789012345678901234567890})",
        R"({"items":[{"a":"b"},2],"tiny":4.9e-324,"items":[3,{"c":1e-400}]})",
        R"({"items":[1,2],"huge":1e400})",
        R"([{"items":[1]},[2]])",
        R"("items")",
        // Not JSON, or nested too deep to print: nothing of the page counts.
        R"({"items":[1,2],)",
        R"({"items":[1]} x)",
        "",
        R"({"items":[)" + nested(127) + "]}",
        R"({"items":[)" + nested(126) + "]}",
        R"({"items":[1],"deep":)" + nested(128) + "}",
    };
    for (const std::string& body : bodies) expect_as_whole(body);
}

// An object of many members, in an item or as the item, more than the
// items' shape follows: items after it of the same members, of a member
// changed or named twice far in, of fewer members, read as the page read
// whole; and an object of 200,000 members is held once, in its value.
TEST(ReadListPage, ReadsObjectsOfManyMembersAsParsingThemWholeAndHoldsThemOnce) {
    const auto members = [](std::size_t count, std::size_t changed, std::size_t twice) {
        std::string text = "{";
        for (std::size_t i = 0; i < count; ++i) {
            if (i != 0) text += ',';
            text += "\"m" + std::to_string(i == changed ? count + i : i) + "\":" + std::to_string(i);
            if (i == twice) text += ",\"m" + std::to_string(i) + "\":\"again\"";
        }
        return text + "}";
    };
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::string labelled = R"({"items":[)";
    std::string own = R"({"items":[)";
    const std::size_t shapes[][3] = {{1500, none, none}, {1500, none, none}, {1500, 1200, 1300},
                                     {1500, none, 1400}, {1100, none, none}, {2000, 5, none}};
    for (const auto& [count, changed, twice] : shapes) {
        labelled += R"({"name":"h","labels":)" + members(count, changed, twice) + R"(,"zone":"z"},)";
        own += members(count, changed, twice) + ",";
    }
    labelled.back() = ']';
    own.back() = ']';
    expect_as_whole(labelled + "}");
    expect_as_whole(own + "}");

    const std::string record = R"({"items":[{"name":"h","labels":)" + members(200'000, none, none) + "}]}";
    const std::size_t before = cv_test::live_heap();
    std::size_t whole = 0;
    {
        const json parsed = api::parse_body(record);
        whole = cv_test::live_heap() - before;
    }
    // What the reading holds as the item is handed over.
    struct Held : api::ItemSink {
        std::size_t start = cv_test::live_heap();
        std::size_t held = 0;
        std::size_t labels = 0;
        void item(json& item) override {
            held = cv_test::live_heap() - start;
            labels = item["labels"].size();
        }
        void drop_page_items() override {}
    } sink;
    api::ListPageReader().read(record, {}, sink);
    EXPECT_EQ(sink.labels, 200'000U);
    EXPECT_LE(sink.held, whole + whole / 4);
}

// The page's own members are never built: the reading tells its "items"
// and its cursor, and a sink that prints the page holds the rest and
// writes it as the page read whole prints, whatever they hold and wherever
// they are: every kind on either side of "items" and "next_cursor", named
// twice, nested to the bound and one past, or no JSON.
TEST(ReadListPage, HoldsThePagesOwnMembersAsThePageReadWholePrints) {
    const std::vector<std::string> values{"null", "true", "-0.0", "18446744073709551616", "1e-310", R"("t\u00e9\/")",
                                          "[]", "{}", R"([1,{"b":2,"a":[null]}])", R"({"z":1,"a":{"y":2,"x":3},"z":4})"};
    std::vector<std::string> bodies;
    for (const std::string& first : values) {
        for (const std::string& second : values) {
            // A member named twice, before "items", between it and
            // "next_cursor", and after; "next_cursor" named twice; "items"
            // named twice, the first of another kind.
            bodies.push_back(R"({"a":)" + first + R"(,"items":[1],"a":)" + second + "}");
            bodies.push_back(R"({"items":[{"k":1}],"limit":)" + first + R"(,"limit":)" + second + "}");
            bodies.push_back(R"({"zz":)" + first + R"(,"next_cursor":)" + first + R"(,"items":[2],"next_cursor":)" +
                             second + R"(,"zz":)" + second + "}");
            bodies.push_back(R"({"items":)" + first + R"(,"b":1,"items":[3],"items":)" + second + "}");
        }
    }
    const std::string at_bound = nested(api::max_body_depth - 1);
    const std::string past_bound = nested(api::max_body_depth);
    for (const std::string& deep : {at_bound, past_bound}) {
        bodies.push_back(R"({"items":[1],"deep":)" + deep + "}");
        bodies.push_back(R"({"deep":)" + deep + R"(,"items":[1]})");
        bodies.push_back(R"({"items":[1],"next_cursor":)" + deep + "}");
        bodies.push_back(R"({"items":)" + deep + "}");
    }
    // No JSON in a member of the page, before the items or after.
    const std::vector<std::string> broken_values{"tru", "1e400", R"("\ud800")", "[1,]", R"({"a"})", "\"\x80\"", "01"};
    for (const std::string& broken : broken_values) {
        bodies.push_back(R"({"items":[1],"x":)" + broken + "}");
        bodies.push_back(R"({"x":)" + broken + R"(,"items":[1]})");
        bodies.push_back(R"({"items":[1],"next_cursor":)" + broken + "}");
    }
    bodies.push_back(R"({"items":[1],"\xff":1})");
    bodies.push_back(R"({"items":[1]} 1)");
    bodies.push_back(R"([{"items":[1]},1,1,1])");
    for (const std::string& body : bodies) expect_as_whole(body);

    for (unsigned seed = 1; seed <= 300; ++seed) {
        cv_test::RandomPages pages(seed, {"kind", "labels", "name", "owner"}, {"deep", "env", "zone"});
        const std::string body = pages.rest_page(4, seed % 2 == 0 ? "c\\\"1" : "");
        expect_as_whole(body);
    }
}

// Texts that the fast reader and the event parser could read apart: each
// page must come out as the event parser reads it, number types included.
TEST(ReadListPage, ReadsNumbersTextsAndKeysAsTheEventParserDoes) {
    const std::vector<std::string> values{
        // Integers at and past the ends of 64 bits, signed and unsigned.
        "0", "-0", "-0 ", "[-0]", "7", "-7", "9223372036854775807", "9223372036854775808", "-9223372036854775808",
        "-9223372036854775809", "18446744073709551615", "18446744073709551616", "123456789012345678901234567890",
        "-123456789012345678901234567890",
        // Floats: zeros, integral ones, exponents past double's range, the
        // shortest and longest forms, and integral values past 2^63.
        "0.0", "-0.0", "0e0", "-0E-0", "1.0", "-2.5", "1e2", "1E+2", "2.2250738585072014e-308", "4.9e-324", "1e-400",
        "-1e-400", "1e308", "1e309", "-1e400", "0.1", "3.141592653589793238462643383279", "9.3e18", "1.8446744073709552e19",
        "100000000000000000000.0",
        // Texts: escapes, a NUL, surrogate pairs and lone surrogates, UTF-8.
        R"("a\"b\\c\/\b\f\n\r\t")", R"("\u0000x")", R"("\u00e9\u20ac")", R"("\ud83d\ude00")", R"("\uD83D\uDE00")",
        R"("\ud83d")", R"("\ude00")", R"("\ude00\ud83d")", R"("\ud83dx")", R"("\\ud800")", "\"é€😀\"",
        // Not JSON: bad UTF-8, raw control characters, bad escapes.
        "\"\xff\"", "\"\xc3\"", "\"\xed\xa0\x80\"", "\"\xc0\xaf\"", "\"a\tb\"", "\"a\nb\"", "\"\x01\"",
        R"("\x")", R"("\u12")", "01", "1.", ".5", "+1", "NaN", "Infinity", "tru", "nul",
    };
    for (const std::string& value : values) {
        expect_as_whole(R"({"items":[)" + value + R"(,{"v":)" + value + R"(}],"v":)" + value + "}");
    }
    const std::vector<std::string> bodies{
        // A byte-order mark, whitespace around the page, a page that is a
        // list or a text.
        "\xef\xbb\xbf{\"items\":[1]}",
        " \t\r\n{\"items\":[1]}\n ",
        R"([1,2])",
        // Keys named twice in the page, in an item and in a nested object.
        R"({"n":1,"n":{"a":1},"items":[{"k":1,"k":2,"o":{"x":1,"x":[2]}},{"o":{"y":1}}],"n":"last"})",
        R"({"items":[{"k":"\u0000","k\u0000":2,"":3}]})",
        // Item keys out of order, first or deep down, beside keys in order:
        // the items read as values with their keys sorted. Keys that need
        // escapes, and ones past ASCII, sort by their bytes.
        R"({"items":[{"a":1,"b":{"x":[{"q":1,"p":2}]}},{"b":1,"a":2},{"a":{"z":1,"y":2}}]})",
        R"({"items":[{"a\"":1,"a\"b":2,"b":3},{"\u00e9":1,"z":2},{"z":1,"\u00e9":2},{"k\n":1,"k\t":2}]})",
        R"({"items":[{"":1,"a":{}},{"a":[],"b":[{}],"c":[[]]},[{"b":[1,{"d":1,"c":2}]}]]})",
    };
    for (const std::string& body : bodies) expect_as_whole(body);
    // Deep within an item, and beside the items, up to and past the bound.
    for (int depth = 120; depth <= 130; ++depth) {
        expect_as_whole(R"({"items":[{"a":)" + nested(depth - 3) + "}]}");
        expect_as_whole(R"({"items":[1],"deep":)" + nested(depth - 1) + "}");
    }
}

// The cells of `members` in each item of the page read whole.
std::vector<std::vector<std::string>> whole_cells(const json& whole, std::span<const std::string_view> members) {
    std::vector<std::vector<std::string>> cells;
    for (const json& item : whole.value("items", json::array())) {
        std::vector<const json*> found;
        output::lookup_each(item, members, found);
        cells.push_back(CollectCells::cells_of(found));
    }
    return cells;
}

// Items read with only `members` built, and as the cells of `members`,
// are what the page read whole holds of them.
void expect_members_as_whole(const std::string& body, std::span<const std::string_view> members) {
    const json whole = api::parse_body(body);
    ASSERT_TRUE(is_list_page(whole)) << body;
    json expected = json::array();
    std::vector<std::vector<std::string>> cells;
    for (const json& item : whole.value("items", json::array())) {
        std::vector<const json*> found;
        output::lookup_each(item, members, found);
        cells.push_back(CollectCells::cells_of(found));
        if (!item.is_object()) {
            expected.push_back(item);
            continue;
        }
        json& kept = expected.emplace_back(json::object());
        for (const std::string_view member : members) {
            if (const auto at = item.find(member); at != item.end()) kept[std::string(member)] = *at;
        }
    }
    Collect values;
    read_rest(body, members, values);
    EXPECT_EQ(typed(values.items), typed(expected)) << body;
    CollectCells table;
    table.members = members;
    read_rest(body, members, table);
    EXPECT_EQ(table.rows, cells) << body;
    CollectCells shown;
    shown.members = members;
    shown.shown = (std::uint64_t{1} << members.size()) - 1;
    read_rest(body, members, shown);
    EXPECT_EQ(shown.rows, cells) << body;
}

// Integers of every length at every distance from the page's end, where
// the held code may read past a value, held and written as the page read
// whole prints them.
TEST(ReadListPage, HoldsIntegersAtEveryDistanceFromThePagesEnd) {
    for (const std::string& digits : {std::string("0"), std::string("7"), std::string("4096"), std::string("12345678"),
                                      std::string("18446744073709551615")}) {
        for (std::size_t pad = 0; pad <= 40; ++pad) {
            const std::string tail = std::string(pad, ' ') + "]}";
            expect_held_as_whole(R"({"items":[{"n":)" + digits + "}," + digits + tail);
            expect_held_as_whole(R"({"items":[{"a":[)" + digits + "," + digits + "]," + R"("n":)" + digits + "}" + tail);
        }
    }
}

// Lists and objects of members shown as their cells alone come as those
// cells' texts, however large, never built: on a page whose cells are
// refused (an item that is no object) and read again building its items,
// on one read by nlohmann-json (a number past 64 bits), and whatever the
// objects hold (a `display_name`, a key named twice).
TEST(ReadListPage, CellsRefusedStillBuildNoListShownAsItsCell) {
    const std::vector<std::string_view> members{"kind", "labels", "name"};
    const char* const bodies[] = {
        R"({"items":[{"name":"h1","labels":[1,2],"labels":{"a":[1,2,3]}},{"name":"h2","kind":[1,{"x":2}]}]})",
        R"({"items":[{"name":"h1","kind":"a","kind":"b"},{"name":[],"labels":{"z":1,"a":{"b":null}}}]})",
        R"({"items":[3,{"name":"h1","labels":{"env":"prod","zone":"a"}}]})",
        R"({"items":[{"name":"h1","labels":{"display_name":"x"}},{"name":"h1","labels":{"a":1}}]})",
        R"({"items":[{"name":"h1","labels":{"env":"prod","env":"dev"}}]})",
        R"({"items":[{"name":"h1","labels":[{"display_name":"a","z":1},{"display_name":"b","display_name":2}]}]})",
        R"({"w":18446744073709551616,"items":[{"name":"h1","labels":{"env":[1,2]},"kind":[[]]}]})",
        R"({"items":[[1],{"name":"h1","labels":{"display_name":""}}],"w":4.9e-324})",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        expect_members_as_whole(body, members);
        CollectCells table;
        table.members = members;
        table.shown = 7;
        read_rest(body, members, table);
        EXPECT_EQ(table.built, 0u);
    }
}

// Random pages whose items change shape, name members twice with values of
// every two kinds, at the top and nested, and nest later items deeper: each
// read in every way a view reads pages, read alike as the page read whole.
TEST(ReadListPage, ReadsRandomPagesAsParsingThemWholeDoes) {
    const std::vector<std::string_view> members{"kind", "labels", "name"};
    // One reading of all the pages, as a list's: what it met on a page
    // before does not change what it reads on the next.
    api::ListPageReader reader;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        cv_test::RandomPages pages(seed, {"kind", "labels", "name", "owner"}, {"deep", "env", "zone"});
        const std::string body = pages.page(10, seed % 2 == 0 ? "c1" : "");
        expect_as_whole(body);
        expect_members_as_whole(body, members);
        CollectCells table;
        table.members = members;
        reader.read(body, members, table);
        EXPECT_EQ(table.rows, whole_cells(api::parse_body(body), members)) << body;
    }
    // Objects of many members, some named twice, some dropped in the
    // items after: looked up by hash rather than member by member.
    std::vector<std::string> wide;
    for (int n = 0; n < 90; ++n) wide.push_back("m" + std::to_string(n));
    for (unsigned seed = 1; seed <= 60; ++seed) {
        cv_test::RandomPages pages(seed, wide, {"deep", "env", "zone"});
        const std::string body = pages.page(6, "");
        expect_as_whole(body);
        expect_members_as_whole(body, members);
    }
}

// The list a record's member holds, read as a page's items: what the
// record read whole holds there, whatever the record's other members are
// (too deep, named twice), and nothing from a member that is no list.
void expect_member_items_as_whole(api::ListPageReader& reader, const std::string& body, std::string_view member,
                                  std::span<const std::string_view> members) {
    json whole;
    try {
        whole = api::parse_body(body);
    } catch (const cv_core::Error&) {
        whole = "unread";
    }
    const auto at = whole.is_object() ? whole.find(member) : whole.end();
    const bool listed = whole.is_object() && (at == whole.end() || at->is_array() || at->is_null());
    const json items = at != whole.end() && at->is_array() ? *at : json::array();
    Collect values;
    CollectCells table;
    table.members = members;
    for (api::ItemSink* sink : {static_cast<api::ItemSink*>(&values), static_cast<api::ItemSink*>(&table)}) {
        try {
            reader.read_member_items(body, member, sink == &values ? std::span<const std::string_view>() : members,
                                     *sink);
            EXPECT_TRUE(listed) << body;
        } catch (const api::NotAListPage&) {
            EXPECT_FALSE(listed) << body;
        }
    }
    if (!listed) return;
    EXPECT_EQ(typed(values.items), typed(items)) << body;
    EXPECT_EQ(table.rows, whole_cells(json{{"items", items}}, members)) << body;
}

TEST(ReadListPage, ReadsTheListOfARecordsMemberAsTheRecordReadWholeHoldsIt) {
    const std::vector<std::string_view> members{"state", "version"};
    api::ListPageReader reader;
    const std::string cases[] = {
        R"({"name":"s","versions":[{"version":1,"state":"live"},{"version":2}],"owner":"x"})",
        // Named twice: the last counts, whichever kinds the two are.
        R"({"versions":[{"version":1}],"versions":"none"})",
        R"({"versions":"none","versions":[{"version":2,"state":[1,2]}]})",
        R"({"versions":[{"version":1}],"name":{"a":1},"versions":[{"version":3},7,null]})",
        R"({"versions":null})",
        R"({"versions":{"version":1}})",
        R"({"name":"s"})",
        R"({})",
        R"([{"versions":[]}])",
        R"("versions")",
        "<html>versions</html>",
        R"({"versions":[{"version":1}])",
        // Nesting is bounded as the record's, in the list and beside it.
        R"({"versions":)" + nested(api::max_body_depth - 1) + "}",
        R"({"versions":)" + nested(api::max_body_depth) + "}",
        R"({"other":)" + nested(api::max_body_depth - 1) + R"(,"versions":[{"version":1}]})",
        R"({"other":)" + nested(api::max_body_depth) + R"(,"versions":[{"version":1}]})",
    };
    for (const std::string& body : cases) expect_member_items_as_whole(reader, body, "versions", members);
    for (unsigned seed = 1; seed <= 300; ++seed) {
        cv_test::RandomPages random(seed, {"name", "versions", "owner"}, {"version", "state", "display_name"});
        expect_member_items_as_whole(reader, random.record(), "versions", members);
    }
}

// The text of a member found in an object's text, and a list's text read
// as a page's items: what the object read whole holds there (the last
// naming), or nothing where it names no such member or is no object.
void expect_member_text_as_whole(api::ListPageReader& reader, const std::string& body, std::string_view name,
                                 std::span<const std::string_view> members) {
    const json whole = api::parse_body(body);
    std::optional<std::string_view> text;
    if (!reader.member_text(body, name, text)) return;  // for nlohmann-json to read
    const auto at = whole.is_object() ? whole.find(name) : whole.end();
    ASSERT_EQ(text.has_value(), at != whole.end()) << name << " in " << body;
    if (!text) return;
    ASSERT_EQ(typed(api::parse_body(*text)), typed(*at)) << name << " in " << body;
    if (!at->is_array()) return;
    Collect values;
    CollectCells table;
    table.members = members;
    reader.read_list_items(*text, {}, values);
    reader.read_list_items(*text, members, table);
    EXPECT_EQ(typed(values.items), typed(*at)) << *text;
    EXPECT_EQ(table.rows, whole_cells(json{{"items", *at}}, members)) << *text;
}

TEST(ReadListPage, FindsAMembersTextAndReadsAListsTextAsTheValueReadWholeHoldsThem) {
    const std::vector<std::string_view> members{"state", "version"};
    api::ListPageReader reader;
    const std::string cases[] = {
        R"({"name":"s","versions":[{"version":1,"state":"live"},{"version":2}],"owner":"x"})",
        R"({"versions":[{"version":1}],"versions":"none"})",
        R"({"versions":"none", "versions" : [ {"version":2,"state":[1,2]} ] })",
        R"({"vers\u0069ons":[3],"name":{"versions":[1]}})",
        R"({"versions":[]})",
        R"({})",
        R"([{"versions":[]}])",
        R"("versions")",
        R"(7)",
        R"({"versions":)" + nested(api::max_body_depth - 1) + "}",
        R"({"other":)" + nested(api::max_body_depth - 1) + R"(,"versions":[{"version":1}]})",
    };
    for (const std::string& body : cases) {
        for (const std::string_view name : {"versions", "name", "other", "owner"})
            expect_member_text_as_whole(reader, body, name, members);
    }
    for (unsigned seed = 1; seed <= 300; ++seed) {
        cv_test::RandomPages random(seed, {"name", "versions", "owner"}, {"version", "state", "display_name"});
        const std::string record = random.record();
        for (const std::string_view name : {"versions", "name", "owner"})
            expect_member_text_as_whole(reader, record, name, members);
        // A page's items as a list's text, whatever the items are.
        const std::string page = random.page(1 + seed % 9, "");
        const std::size_t from = page.find(R"("items":[)") + 8;
        const std::string list = page.substr(from, page.rfind(R"(],"next_cursor")") + 1 - from);
        expect_member_text_as_whole(reader, R"({"versions":)" + list + "}", "versions", members);
    }
    // A list the scanner cannot read is read by nlohmann-json, alike.
    const std::string wide = R"([{"version":18446744073709551616},{"state":"a"}])";
    Collect values;
    reader.read_list_items(wide, {}, values);
    EXPECT_EQ(typed(values.items), typed(api::parse_body(wide)));
}

// Lists read at once, each page by a reading of its own, read each alike:
// nothing one reading keeps (its room for texts with escapes, for the open
// arrays and objects) is another's.
TEST(ReadListPage, ListsReadAtOnceReadEachItsOwn) {
    constexpr int lists = 4;
    std::vector<std::string> bodies;
    std::vector<json> expected;
    for (int t = 0; t < lists; ++t) {
        std::string body = R"({"items":[)";
        for (int n = 0; n < 200; ++n) {
            const std::string text = std::string(static_cast<std::size_t>(n % 50 + t * 7), static_cast<char>('a' + t));
            body += (n == 0 ? "" : ",") + std::string(R"({"k\u00e9":[[")") + text + R"(\n",{"t":")" + text + R"(\t"}]]})";
        }
        bodies.push_back(body + "]}");
        expected.push_back(api::parse_body(bodies.back())["items"]);
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < lists; ++t) {
        threads.emplace_back([&, t] {
            for (int page = 0; page < 100; ++page) {
                Collect sink;
                api::ListPageReader().read(bodies[t], {}, sink);
                if (sink.items != expected[t]) ++wrong;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
}

// A member no cell shows is read as strictly as the rest of the page: what
// either reader refuses in it (a number past what a double or 64 bits hold,
// bad UTF-8 or escapes, nesting past the bound) gives what reading the page
// whole gives, and nothing of it shows in a cell.
TEST(ReadListPage, MembersNoCellShowsAreReadAsStrictlyAsTheRest) {
    const std::vector<std::string_view> members{"kind", "labels", "name"};
    const std::vector<std::string> values{
        R"({"a":[1,{"b":"c"}],"d":null})", "123456789012345678901234567890", "-9223372036854775809", "1e400",
        "4.9e-324", "18446744073709551615", R"("\ud83d")", "\"\xff\"", "\"a\tb\"", R"("\x")", "01", "tru",
        R"([1,2)", R"({"a" 1})", R"({"a":1,})", R"([{"labels":{"x":1}}])", R"("a\"b\u00e9")",
        // Members named as shown ones, within.
        R"({"name":[1],"kind":{"display_name":"x"}})"};
    std::vector<std::string> bodies;
    for (const std::string& value : values) {
        bodies.push_back(R"({"items":[{"name":"h1","skip":)" + value + R"(,"kind":"k"},{"skip":[)" + value +
                         R"(],"name":"h2"}],"next_cursor":null})");
    }
    // Nested up to and past the bound in a member no cell shows, in the
    // first item and in one after it.
    for (int depth = 120; depth <= 130; ++depth) {
        bodies.push_back(R"({"items":[{"name":"h1","a":)" + nested(depth - 3) + "}]}");
        bodies.push_back(R"({"items":[{"name":"h1"},{"kind":"k","a":{"b":)" + nested(depth - 4) + R"(},"name":"h2"}]})");
    }
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        const json whole = api::parse_body(body);
        CollectCells table;
        table.members = members;
        const json rest = read_rest(body, members, table);
        if (!is_list_page(whole)) {
            EXPECT_EQ(rest, "refused");
            EXPECT_TRUE(table.rows.empty());
            continue;
        }
        EXPECT_EQ(table.rows, whole_cells(whole, members));
        EXPECT_EQ(typed(rest), typed(rest_of(whole)));
    }
}

// Pages read one after the other by one reading, as a list's are, give the
// cells of their items read whole: a list or object whose text came before,
// on this page or an earlier one, shows the cell it showed then, and one
// whose text differs however little, or that a reading refused, its own.
// A page is read again building its items only where its cells could read
// otherwise.
TEST(ReadListPage, CellsOfTextsMetBeforeAreThoseOfTheTexts) {
    const std::vector<std::string_view> members{"kind", "labels", "name"};
    const std::string long_text = R"({"a":")" + std::string(600, 'x') + R"("})";
    struct Case {
        std::string text;
        // Whether its page is read as cells, not built.
        bool as_cells;
    };
    const std::vector<Case> cases{
        {R"({"env":"prod","zone":"eu-1"})", true},
        {R"({"env":"prot","zone":"eu-1"})", true},
        {R"({"zone":"eu-1","env":"prod"})", true},
        {R"({"env": "prod","zone":"eu-1"})", true},
        {R"({"env":"\u00e9"})", true},
        {"{\"env\":\"\xc3\xa9\"}", true},
        {R"(["a","b"])", true},
        {R"(["a",["b"]])", true},
        {R"({"env":"prod","display_name":"x"})", false},
        {R"({"env":"prod","env":"dev"})", false},
        {R"({"a":1e400})", false},
        {R"({"a":[1,{"b":null}],"c":true})", true},
        {long_text, true},
        {long_text, true},
        {R"({"a":")" + std::string(490, 'y') + R"("})", true},
        {"[" + nested(124) + "]", true},
        {"[[" + nested(124) + "]]", false},
        {R"({"env":"a\tb"})", true},
        {"{}", true},
        {"[]", true}};
    api::ListPageReader reader;
    // Reads `body` as the next page, against the page read whole.
    const auto expect_page = [&](const std::string& body, bool as_cells) {
        SCOPED_TRACE(body.substr(0, 300));
        const json whole = api::parse_body(body);
        CollectCells table;
        table.members = members;
        json rest;
        try {
            rest = summary(reader.read(body, members, table));
        } catch (const api::NotAListPage&) {
            rest = "refused";
        }
        if (!is_list_page(whole)) {
            EXPECT_EQ(rest, "refused");
            return;
        }
        EXPECT_EQ(table.rows, whole_cells(whole, members));
        if (as_cells) {
            EXPECT_EQ(table.values, 0u);
        }
    };
    for (int round = 0; round < 2; ++round) {
        for (std::size_t first = 0; first < cases.size(); ++first) {
            // Each text with the ones after it, the page before's last first.
            std::string body = R"({"items":[)";
            bool as_cells = true;
            for (std::size_t k = 0; k < 4; ++k) {
                const Case& c = cases[(first + k) % cases.size()];
                as_cells = as_cells && c.as_cells;
                body += (k == 0 ? "" : ",") + std::string(R"({"name":"h","labels":)") + c.text + R"(,"kind":)" +
                        (k % 2 == 0 ? c.text : R"("k")") + "}";
            }
            expect_page(body + R"(],"next_cursor":null})", as_cells);
        }
    }
    // More texts of one length than the reading keeps, two an item: each
    // is told apart from the others it meets where it looks for it, and
    // one met before keeps its cell while the other takes its place.
    for (const int from : {0, 2500, 0, 1000}) {
        std::string body = R"({"items":[)";
        for (int n = from; n < from + 5000; ++n) {
            body += (n == from ? "" : ",") + std::string(R"({"name":"h","labels":{"n":")") + std::to_string(100000 + n) +
                    R"("},"kind":{"n":")" + std::to_string(100000 + (n * 7919) % 10007) + R"("}})";
        }
        expect_page(body + "]}", true);
    }
}

TEST(ReadListPage, BuildsOnlyTheNamedMembersOfItemObjects) {
    const std::vector<std::string_view> members{"a", "c"};
    Collect sink;
    const api::PageRest rest = api::ListPageReader().read(
        R"({"items":[{"a":{"x":[1]},"b":{"c":[{"d":1}]},"ab":3,"c":null},[{"b":1}],"s"],"b":2})", members, sink);
    EXPECT_EQ(sink.items, json::parse(R"([{"a":{"x":[1]},"c":null},[{"b":1}],"s"])"));
    EXPECT_EQ(summary(rest), (json{{"items", "list"}, {"next_cursor", nullptr}}));
}

// Members read in part: of "d" and "r" a scalar, or of an object its
// "revision" as its cell; the lists and objects where no more is read come
// empty, a "revision" that is one as its cell's text, in items of changing
// shapes, members named twice and nesting.
struct CollectParts : Collect {
    std::uint64_t part_members() const override { return 0b011; }
    std::span<const std::string_view> member_parts() const override {
        static constexpr std::string_view revision[] = {"revision"};
        return revision;
    }
};

TEST(ReadListPage, BuildsOfMembersReadInPartOnlyWhatIsRead) {
    const std::vector<std::string_view> members{"d", "r", "w"};
    struct Case {
        const char* items;
        const char* built;
    };
    const Case cases[] = {
        {R"({"d":{"revision":3,"log":[1,2],"o":{"a":1}},"r":[1,[2]],"w":{"a":[1]}})",
         R"({"d":{"revision":3},"r":[],"w":{"a":[1]}})"},
        {R"({"d":{"log":[1],"revision":[4,{"a":1}]},"r":{"a":{"b":1}}},{"d":{"revision":{"x":[1]}},"r":"text"})",
         R"({"d":{"revision":"4,a=1"},"r":{}},{"d":{"revision":"x=1"},"r":"text"})"},
        {R"({"d":[{"revision":1}],"r":true},{"d":{"revision":5},"d":"late","r":null},{"d":"first","d":{"revision":6}})",
         R"({"d":[],"r":true},{"d":"late","r":null},{"d":{"revision":6}})"},
        {R"({"d":{"revision":1,"revision":[7]}},{"d":{"revision":2,"x":1}},{"d":{"x":1}},{"d":{"revision":{"revision":1}}})",
         R"({"d":{"revision":"7"}},{"d":{"revision":2}},{"d":{}},{"d":{"revision":"revision=1"}})"},
        // A cell that shows nothing, or an empty text.
        {R"({"d":{"revision":[]}},{"d":{"revision":{"display_name":""}}},{"d":{"revision":{"display_name":"n","a":[1]}}})",
         R"({"d":{"revision":"-"}},{"d":{"revision":{"display_name":""}}},{"d":{"revision":"n"}})"},
        {R"({"d":{"revision":1},"r":1},[{"d":{"log":[1]}}],{"r":{"revision":2},"d":{"revision":3}})",
         R"({"d":{"revision":1},"r":1},[{"d":{"log":[1]}}],{"d":{"revision":3},"r":{"revision":2}})"},
    };
    for (const Case& c : cases) {
        const std::string body = std::string(R"({"items":[)") + c.items + R"(],"w":18446744073709551615})";
        const json built = json::parse(std::string("[") + c.built + "]");
        // Read by the scanner, and by nlohmann-json when it refuses the page.
        for (const std::string& page : {body, body + " "}) {
            CollectParts sink;
            api::ListPageReader().read(page, members, sink);
            EXPECT_EQ(typed(sink.items), typed(built)) << page;
        }
        const std::string wide = std::string(R"({"items":[)") + c.items + R"(],"w":18446744073709551616})";
        CollectParts sink;
        api::ListPageReader().read(wide, members, sink);
        EXPECT_EQ(sink.items, built) << wide;
    }
}

// A sink that fails on one item, once: what it throws ends the page,
// whichever reader was feeding it, and nothing is handed over again.
struct FailOnce : api::ItemSink {
    int fail_at = 1;
    std::vector<std::string> items;
    void item(json& item) override {
        if (fail_at-- == 0) throw cv_core::Error("the sink is full");
        items.push_back(output::pretty_json(item));
    }
    void drop_page_items() override { items.clear(); }
};

TEST(ReadListPage, WhatTheSinkThrowsEndsThePage) {
    const std::string body = R"({"items":[1,{"a":2},3],"next_cursor":"n"})";
    FailOnce sink;
    try {
        api::ListPageReader().read(body, {}, sink);
        ADD_FAILURE() << "read on; items: " << sink.items.size();
    } catch (const cv_core::Error& e) {
        EXPECT_EQ(e.full_text(), "the sink is full");
    }
    EXPECT_EQ(sink.items, std::vector<std::string>{"1"});
    // The reader kept from page to page reads the next one.
    EXPECT_EQ(summary(api::ListPageReader().read(body, {}, sink)), (json{{"items", "list"}, {"next_cursor", "n"}}));
    EXPECT_EQ(sink.items.size(), 4u);
}

// Items of one shape, then of others, each read into the value of the one
// before: an item has the named members it gives, nothing left from before.
TEST(ReadListPage, ItemsOfChangingShapesKeepOnlyTheirOwnMembers) {
    const std::vector<std::string_view> members{"a", "c"};
    const std::string body =
        R"({"items":[{"a":1,"b":2,"c":3},{"a":4,"b":5,"c":6},{"a":7,"c":8},{"c":9,"a":10},{"a":11},)"
        R"({"b":1,"c":{"x":1}},{"a":[1],"a":2,"c":3},{"c":4,"a":5,"b":6},"s",{"a":12,"b":13,"c":14},)"
        R"({"a":15,"b":16,"c":17},{"d":1},{"a":18,"b":19,"c":20},{"a":21,"c":22},{"a":23},{"a":24,"c":25}]})";
    const json expected = json::parse(
        R"([{"a":1,"c":3},{"a":4,"c":6},{"a":7,"c":8},{"a":10,"c":9},{"a":11},{"c":{"x":1}},{"a":2,"c":3},)"
        R"({"a":5,"c":4},"s",{"a":12,"c":14},{"a":15,"c":17},{},{"a":18,"c":20},{"a":21,"c":22},{"a":23},{"a":24,"c":25}])");
    for (const bool take : {false, true}) {
        // Twice: the second page's items are read into the value of the
        // first page's last.
        for (int page = 0; page < 2; ++page) {
            Collect sink;
            sink.take = take;
            api::ListPageReader().read(body, members, sink);
            EXPECT_EQ(typed(sink.items), typed(expected)) << take;
        }
    }
}

// A table's sink that reads items only through their members: the cells it
// takes, and each item that comes as a value (every one, without `cells`)
// as it came.
struct CollectMembersOnly : CollectCells {
    bool cells = true;
    json values = json::array();
    void item(json& item) override {
        values.push_back(item);
        CollectCells::item(item);
    }
    bool takes_cells() const override { return cells; }
    bool reads_members_only() const override { return true; }
    void drop_page_items() override {
        values = json::array();
        CollectCells::drop_page_items();
    }
};

// A random item of a page of odd items: a list most often (empty, long,
// nested, holding objects of the shown members, lists nested up to the
// bound), a text, a number (one only nlohmann-json reads), null, a boolean,
// or an object of the shown members, one named twice.
std::string odd_item(std::mt19937& random, int depth) {
    static const std::vector<std::string> scalars{
        "1", "-0", "2.5e3", "null", "true", R"("")", R"("],}{[\"")", R"("\u00e9\u001b")", "18446744073709551616",
        R"({"name":"h","kind":[1,{"a":2}]})", R"({"labels":{"env":"p"},"labels":[3],"name":"n"})", "{}"};
    const std::size_t kind = depth <= 0 ? 0 : random() % 6;
    if (kind < 2) return scalars[random() % scalars.size()];
    if (kind == 2 && random() % 4 == 0) {
        // A long list, or one nested as deep as an item may be, or deeper.
        if (random() % 2 == 0) {
            std::string text = "[1";
            for (std::size_t n = 300 + random() % 300; n != 0; --n) text += ",1";
            return text + "]";
        }
        const int deep = 120 + static_cast<int>(random() % 8);
        return std::string(deep, '[') + std::string(deep, ']');
    }
    std::string text = "[";
    for (std::size_t n = random() % 5; n != 0; --n) {
        if (text.size() > 1) text += random() % 2 ? "," : " , ";
        text += odd_item(random, depth - 1);
    }
    return text + "]";
}

// One way a page breaks inside an item that is a list: a bad literal, an
// invalid number, text or escape, nesting past the bound, or the list cut.
std::string broken_list(std::mt19937& random, const std::string& list) {
    static const std::vector<std::string> faults{"tru", "nul", "01", "1.", "\"\xff\"", "\"a\tb\"", R"("\x")",
                                                 R"({"a" 1})", "[1,]", "-"};
    const std::size_t at = 1 + random() % (list.size() - 1);
    switch (random() % 3) {
        case 0:
            return "[" + faults[random() % faults.size()] + "," + list.substr(1);
        case 1:
            return list.substr(0, at);
        default:
            return "[" + std::string(130, '[') + std::string(130, ']') + "," + list.substr(1);
    }
}

// Pages, lists and records whose items are lists (nested, long, deep),
// texts, numbers, null and objects, at any place: a sink that reads items
// only through their members gets the rows of the page read whole, an item
// that is a list as an empty one, every other item as it comes to any
// sink; and a page broken inside such a list (cut, a bad literal, nesting
// too deep) is refused as reading it whole refuses it, nothing of it kept.
TEST(ReadListPage, ItemsThatAreListsComeEmptyToSinksReadingMembersAndAreCheckedAlike) {
    const std::vector<std::string_view> members{"kind", "labels", "name"};
    std::mt19937 random(77);
    api::ListPageReader reader;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        std::vector<std::string> items;
        for (std::size_t n = 1 + random() % 6; n != 0; --n) items.push_back(odd_item(random, 4));
        if (seed % 3 == 0) {
            // One list broken, at a random place among the items.
            std::size_t at = random() % items.size();
            if (!items[at].starts_with("[") || items[at].size() < 2) items[at] = "[1,[2,{\"name\":\"x\"}]]";
            items[at] = broken_list(random, items[at]);
        }
        std::string list = "[";
        for (const std::string& item : items) list += (list.size() > 1 ? "," : "") + item;
        list += "]";
        struct Layout {
            std::string body;
            // The list of items of the body read whole, null when it is not
            // read as one.
            json items;
        };
        std::vector<Layout> layouts{{R"({"items":)" + list + R"(,"next_cursor":null})", nullptr},
                                    {list, nullptr},
                                    {R"({"versions":)" + list + R"(,"name":"s"})", nullptr}};
        for (Layout& layout : layouts) {
            try {
                const json whole = api::parse_body(layout.body);
                const json& at = whole.is_array() ? whole : output::member(whole, whole.contains("items") ? "items" : "versions");
                if (at.is_array()) layout.items = at;
            } catch (const cv_core::Error&) {
            }
        }
        for (std::size_t way = 0; way < layouts.size(); ++way) {
            const Layout& layout = layouts[way];
            for (const bool cells : {true, false}) {
                for (const std::uint64_t shown : {std::uint64_t{0}, std::uint64_t{7}}) {
                    CollectMembersOnly sink;
                    sink.members = members;
                    sink.shown = shown;
                    sink.cells = cells;
                    bool refused = false;
                    try {
                        if (way == 0) reader.read(layout.body, members, sink);
                        else if (way == 1) reader.read_list_items(layout.body, members, sink);
                        else reader.read_member_items(layout.body, "versions", members, sink);
                    } catch (const api::NotAListPage&) {
                        refused = true;
                    }
                    const std::string context = layout.body.substr(0, 400) + (cells ? " cells" : " values");
                    ASSERT_EQ(refused, layout.items.is_null()) << context;
                    if (refused) {
                        EXPECT_TRUE(sink.rows.empty()) << context;
                        EXPECT_EQ(sink.values, json::array()) << context;
                        continue;
                    }
                    EXPECT_EQ(sink.rows, whole_cells(json{{"items", layout.items}}, members)) << context;
                    // Every item as a value, or those of a page whose cells
                    // were refused: all of them.
                    if (!cells || !sink.values.empty()) {
                        ASSERT_EQ(sink.values.size(), layout.items.size()) << context;
                    }
                    for (std::size_t i = 0; i < sink.values.size(); ++i) {
                        const json& whole_item = layout.items[i];
                        const json& value = sink.values[i];
                        if (whole_item.is_array()) EXPECT_EQ(value, json::array()) << context;
                        else if (!whole_item.is_object()) EXPECT_EQ(typed(value), typed(whole_item)) << context;
                        else EXPECT_TRUE(value.is_object()) << context;
                    }
                }
            }
        }
    }
}

// A sink of the members `members`, those of `bounded` built only where
// short, those of `shown` as their cells; which bounded members each item
// was told unbuilt.
struct CollectBounded : Collect {
    std::uint64_t bounded = 0;
    std::uint64_t shown = 0;
    std::uint64_t told = 0;
    std::vector<std::uint64_t> unbuilt;
    std::uint64_t bounded_members() const override { return bounded; }
    std::uint64_t cell_members() const override { return shown; }
    void member_unbuilt(std::size_t member) override { told |= std::uint64_t{1} << member; }
    void item(json& item) override {
        Collect::item(item);
        unbuilt.push_back(std::exchange(told, 0));
    }
    void drop_page_items() override {
        Collect::drop_page_items();
        unbuilt.clear();
    }
};

// Random pages whose items name members built only where short with short
// and long lists and objects, texts and numbers, named twice in any order,
// in items of changing shapes, nested up to the bound and past it, around
// items that are no objects, read by either reader: each item is what the
// page read building every member gives, but a long list or object in such
// a member, which comes empty and is told unbuilt.
TEST(ReadListPage, BuildsMembersBoundedWhereShortAndTellsTheLongOnesUnbuilt) {
    const std::vector<std::string_view> members{"kind", "labels", "name", "stages"};
    const std::uint64_t bounded = 0b1010;
    const std::vector<std::string> names{"kind", "labels", "name", "stages", "other"};
    const int deepest = api::max_body_depth - 3;
    // Of about `bytes` bytes, of elements the page scanner reads.
    const auto long_value = [](std::size_t bytes, bool object) {
        static const std::string elements[] = {R"("t\u00e9\u001b")", "7", "-0.5", "null", "[]", R"({"b":1,"a":[2],"b":"c"})"};
        std::string text = object ? "{" : "[";
        for (std::size_t i = 0; text.size() < bytes; ++i) {
            if (i > 0) text += i % 7 ? "," : " ,\n";
            if (object) text += "\"k" + std::to_string(i % 4001) + "\":";
            text += elements[i % std::size(elements)];
        }
        return text + (object ? "}" : "]");
    };
    // A list holding, itself included, `values` values.
    const auto sized = [](std::size_t values) {
        std::string text = "[1";
        for (std::size_t n = 2; n < values; ++n) text += n % 3 ? ",1" : ",[]";
        return text + "]";
    };
    const std::vector<std::string> values{
        "1", R"("t\u00e9\u001b")", "null", "true", "[]", "{}", R"({"env":"a","env":{"deep":[1,{"x":2}]}})",
        R"([{"name":"s1"},{"name":"s2","name":"s3"},3])", R"({"a":[1,2],"b":{"c":{}},"a":{"z":[]}})",
        "[ 1 ,\n 2 ]", nested(deepest - 1), nested(deepest), long_value(70000, false),
        long_value(80000, true), sized(api::bounded_member_values),
        sized(api::bounded_member_values + 1), "\"" + std::string(70000, 'x') + "\"",
        "[" + nested(deepest) + "," + long_value(70000, false) + "]",
        // One only nlohmann-json reads; too deep, short and long.
        cv_test::huge_value(70000), nested(deepest + 1), "[" + long_value(70000, true) + "," + nested(deepest) + "]"};
    // A list or object of more values than the bound, counted as they come
    // (each naming of a member named twice).
    const auto long_one = [](const std::string& text) {
        std::size_t values = 0;
        const json read = json::parse(text, [&values](int, json::parse_event_t event, json&) {
            values += event == json::parse_event_t::object_start || event == json::parse_event_t::array_start ||
                      event == json::parse_event_t::value;
            return true;
        });
        return read.is_structured() && values > api::bounded_member_values;
    };
    std::mt19937 random(78);
    api::ListPageReader reader;
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        std::vector<std::vector<std::string>> shapes(3);
        for (auto& shape : shapes)
            for (std::size_t n = 1 + random() % 6; n != 0; --n) shape.push_back(names[random() % names.size()]);
        std::string page = R"({"items":[)";
        // Per item, the bounded members whose last naming is long, and
        // those named long at all.
        std::vector<std::uint64_t> long_last;
        std::vector<std::uint64_t> long_any;
        for (std::size_t i = 0, count = 1 + random() % 8; i < count; ++i) {
            if (i != 0) page += ",";
            if (random() % 10 == 0) {
                page += i % 2 ? "[1,{\"labels\":[2]}]" : "\"s\"";
                continue;
            }
            std::vector<std::string> shape = shapes[random() % shapes.size()];
            if (random() % 5 == 0) shape.push_back(names[random() % names.size()]);
            std::uint64_t last = 0;
            std::uint64_t any = 0;
            page += "{";
            for (std::size_t m = 0; m < shape.size(); ++m) {
                // Long values seldom, so most pages are read through.
                const std::string& value =
                    values[random() % 4 == 0 ? random() % values.size() : random() % 10];
                page += (m ? "," : "") + json(shape[m]).dump() + ":" + value;
                const auto at = std::find(members.begin(), members.end(), shape[m]);
                if (at == members.end() || (bounded >> (at - members.begin()) & 1) == 0) continue;
                const std::uint64_t bit = std::uint64_t{1} << (at - members.begin());
                last = long_one(value) ? last | bit : last & ~bit;
                if (long_one(value)) any |= bit;
            }
            page += "}";
            long_last.push_back(last);
            long_any.push_back(any);
        }
        page += R"(],"next_cursor":null)";
        // Read by the page scanner, or by nlohmann-json where it refuses.
        for (const bool wide : {false, true}) {
            const std::string body = page + (wide ? R"(,"w":18446744073709551616})" : "}");
            for (const std::uint64_t shown : {std::uint64_t{0}, std::uint64_t{1}}) {
                CollectBounded whole;
                whole.shown = shown;
                const json whole_rest = read_rest(body, members, whole);
                CollectBounded sink;
                sink.bounded = bounded;
                sink.shown = shown;
                const json rest = read_rest(reader, body, members, sink);
                ASSERT_EQ(typed(rest), typed(whole_rest)) << body.substr(0, 300);
                if (rest == "refused") continue;
                json expected = whole.items;
                for (std::size_t i = 0, object = 0; i < expected.size(); ++i) {
                    if (!expected[i].is_object()) {
                        EXPECT_EQ(sink.unbuilt[i], 0u);
                        continue;
                    }
                    const std::uint64_t last = long_last[object];
                    for (std::size_t m = 0; m < members.size(); ++m) {
                        if ((last >> m & 1) == 0) continue;
                        json& member = expected[i][members[m]];
                        member = member.is_array() ? json::array() : json::object();
                    }
                    // Told of every long naming; of none where none was.
                    EXPECT_EQ(sink.unbuilt[i] & last, last) << i;
                    if (long_any[object] == 0) {
                        EXPECT_EQ(sink.unbuilt[i], 0u) << i;
                    }
                    ++object;
                }
                EXPECT_TRUE(typed(sink.items) == typed(expected)) << body.substr(0, 300);
            }
        }
    }
}

}  // namespace
