// The parts of the held items, each through its own interface: the shape
// table, the value slots' coder and writer, the items held as their events
// and the writer of the code. The held items' differential tests feed them
// together (output_held_items_test.cpp).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cv-core/varint.hpp"
#include "va-deveziru/output/held_bytes.hpp"
#include "va-deveziru/output/held_code.hpp"
#include "va-deveziru/output/held_events.hpp"
#include "va-deveziru/output/held_shapes.hpp"
#include "va-deveziru/output/held_values.hpp"
#include "va-deveziru/output/held_writer.hpp"
#include "va-deveziru/output/output.hpp"
#include "va-deveziru/output/sealed_text.hpp"

namespace held_parts_test {

namespace held = va_deveziru::output::held;
namespace output = va_deveziru::output;

// Events as a shape holds them, from tokens: "{", "[", "E", "S", "V", and
// ".name" for a member's name.
std::string events_of(std::initializer_list<std::string_view> tokens) {
    // The event bytes are built by hand, not by the code under test, so a shape's expected bytes
    // don't depend on that code. Tokens other than names go in as they are; "{", ".a", "V", "E"
    // becomes '{', 'K', the length 1, 'a', 'V', 'E'.
    std::string events;
    for (const std::string_view t : tokens) {
        if (t.starts_with('.')) {
            // The length goes before the name, so a name may itself hold bytes such as 'V' or 'E'
            // and still be told from the events after it. The token's dot is not counted: ".ab"
            // gives the length 2, and "." alone gives an empty name of length 0.
            events += 'K';
            cv_core::varint::append(events, t.size() - 1);
            events += t.substr(1);
        } else {
            events += t;
        }
    }
    return events;
}

// The events of a flat object of `names`, each a 'V'.
std::string object_of(const std::vector<std::string>& names) {
    // For the names a and b this gives ten bytes: '{', then four for each member ('K', the length
    // 1, the letter, 'V'), then 'E'. The tests below find offsets in this layout, so a change to
    // it moves them.
    std::string events = "{";
    for (const std::string& name : names) {
        events += 'K';
        cv_core::varint::append(events, name.size());
        events += name + "V";
    }
    return events + "E";
}

// ---- The shape table -------------------------------------------------------

TEST(HeldShapeTable, SortsEachObjectsMembersByName) {
    // `events` are the members as they arrive, and `sorts` says whether sorting succeeds. With
    // `sorts` false, `sorted` and `order` are not looked at.
    struct Case {
        std::string name;
        std::string events;
        bool sorts;
        std::string sorted;
        std::vector<std::uint32_t> order;  // empty: the values' order is theirs
    };
    // Entry i of `order` is the arrival number of the value that stands i-th once sorted. In the
    // inner object case y, x and the two elements of a arrive as 0, 1, 2, 3; sorted, a's elements
    // come first, then x, then y, which gives 2, 3, 1, 0. An array's elements keep their places,
    // but an object inside an array still has its own members sorted. A name met twice fails just
    // when both are in the same object.
    const std::vector<Case> cases{
        {"in order", events_of({"{", ".a", "V", ".b", "S", "E"}), true, events_of({"{", ".a", "V", ".b", "S", "E"}), {}},
        {"two swapped", events_of({"{", ".b", "V", ".a", "S", "E"}), true, events_of({"{", ".a", "S", ".b", "V", "E"}), {1, 0}},
        {"bytes compared unsigned", events_of({"{", ".\xc3\xa9", "V", ".z", "V", "E"}), true,
         events_of({"{", ".z", "V", ".\xc3\xa9", "V", "E"}), {1, 0}},
        {"a prefix first", events_of({"{", ".ab", "V", ".a", "V", "E"}), true, events_of({"{", ".a", "V", ".ab", "V", "E"}), {1, 0}},
        {"an inner object's members and its place",
         events_of({"{", ".z", "{", ".y", "V", ".x", "V", "E", ".a", "[", "V", "V", "E", "E"}), true,
         events_of({"{", ".a", "[", "V", "V", "E", ".z", "{", ".x", "V", ".y", "V", "E", "E"}), {2, 3, 1, 0}},
        {"an array's elements stay", events_of({"[", "S", "V", "{", ".b", "V", ".a", "V", "E", "E"}), true,
         events_of({"[", "S", "V", "{", ".a", "V", ".b", "V", "E", "E"}), {0, 1, 3, 2}},
        {"a scalar", "V", true, "V", {}},
        {"a name twice", events_of({"{", ".a", "V", ".a", "V", "E"}), false, "", {}},
        {"a name twice deep down", events_of({"[", "{", ".k", "{", ".b", "V", ".c", "V", ".b", "S", "E", "E", "E"}), false, "", {}},
        {"one name in two objects", events_of({"[", "{", ".a", "V", "E", "{", ".a", "V", "E", "E"}), true,
         events_of({"[", "{", ".a", "V", "E", "{", ".a", "V", "E", "E"}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        held::ShapeTable table;
        ASSERT_EQ(table.sort(c.events), c.sorts);
        // A shape with a name twice in one object has no sorted form, so there is nothing to learn
        // or compare.
        if (!c.sorts) continue;
        EXPECT_EQ(table.sorted(), c.sorted);
        // A copy, so that `c.events` stays whole for the comparisons below whatever learning does
        // with the string it is handed.
        std::string events = c.events;
        std::vector<std::uint32_t> slots;
        const std::size_t index = table.learn(events, slots);
        EXPECT_EQ(table[index].events, c.events);
        // A shape whose members arrive in order keeps an empty `sorted`, as it would only repeat
        // `events`; a reader of the field has to take empty as "the same as events".
        EXPECT_EQ(table[index].sorted, c.sorted == c.events ? "" : c.sorted);
        EXPECT_EQ(table[index].order, c.order);
        // Shapes are looked up by their events as they arrive, not by the sorted ones, so two
        // orders of the same members are two shapes.
        EXPECT_EQ(table.find(c.events), index);
    }
}

// Learns a shape of `events` in `table`, each value its own slot.
std::size_t learn(held::ShapeTable& table, const std::string& events) {
    // The sort comes before the learning and on the same events, as in the test above. `learn` is
    // handed no sorted form, yet the shape it stores has one.
    EXPECT_TRUE(table.sort(events));
    // The caller's string is const and is used again after this call, so the table gets a copy.
    // The list of slots stays empty because the tests using this helper look at events, branches
    // and replacement, not at where values go.
    std::string taken = events;
    std::vector<std::uint32_t> slots;
    return table.learn(taken, slots);
}

// The sequence tested is: start an item, fail to go on from a shape at some event, learn the
// item's own shape, then add it as a branch. A later item that leaves the first shape at the same
// event with the same name must then be moved to the branch without a new lookup.
TEST(HeldShapeTable, GoesOnAsAShapeBranchedToBefore) {
    // Items following the shape of members a, b and c that leave it at its
    // second member, each then learned as the shape of a, that name and c.
    const std::string first = object_of({"a", "b", "c"});
    // The second member's event.
    const std::size_t at = first.find('K', 1 + first.find('V'));
    // The first shape's bytes are '{', then 'K', 1, 'a', 'V' at offsets 1 to 4, so the second
    // member's event is at offset 5. The shapes branched to share those first five bytes, so the
    // same offset holds in them.
    struct Case {
        std::string name;
        std::vector<std::string> branched;  // the second members' names of the shapes learned, in order
        char kind;
        std::string key;
        // The shape the item goes on as (an index in `branched`), -1 the
        // first, -2 none.
        int goes_on;
    };
    // The names x, xx and x2 share a start, so a comparison that stopped at the shorter length
    // would pick the wrong branch. The last case asks for the object's end at the place where the
    // branch has a name: a branch has to match in kind as well as in name.
    const std::vector<Case> cases{
        {"the shape's own event, a long name being compared", {}, 'K', "b", -1},
        {"no branch", {}, 'K', "x", -2},
        {"a branch's name", {"x"}, 'K', "x", 0},
        {"a name no branch has", {"x"}, 'K', "y", -2},
        {"a longer name of the same start", {"x"}, 'K', "xx", -2},
        {"the second of two branches", {"x", "x2"}, 'K', "x2", 1},
        {"the first of two branches", {"x", "x2"}, 'K', "x", 0},
        {"another kind of event", {"x"}, 'E', "", -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        held::ShapeTable table;
        const std::size_t from = learn(table, first);
        std::vector<std::size_t> learned;
        for (const std::string& name : c.branched) {
            // Each branch is recorded as a real item would make it. `add_branch` is told just the
            // new shape, so the shape and event that were left must be remembered by the table
            // from the failed `go_on`; without that call it would have no place to tie the branch
            // to.
            table.start_item();
            // `go_on` may change the index it is given, so it gets a fresh copy of `from` each
            // time and `from` stays the first shape.
            std::size_t follow = from;
            ASSERT_EQ(table.go_on(follow, table[from].events.data() + at, 'K', name), nullptr);
            learned.push_back(learn(table, object_of({"a", name, "c"})));
            table.add_branch(learned.back());
        }
        // The item under test starts anew, so that it doesn't carry on from the departures of the
        // items that made the branches.
        table.start_item();
        std::size_t follow = from;
        const char* on = table.go_on(follow, table[from].events.data() + at, c.kind, c.key);
        // A miss must leave `follow` as it was, since the caller still needs to know which shape
        // the item was following up to this event.
        if (c.goes_on == -2) {
            EXPECT_EQ(on, nullptr);
            EXPECT_EQ(follow, from);
            continue;
        }
        // An index in `branched` is turned into the table's own index through `learned`, which was
        // filled in the same order. The pointer checked below lies two bytes and the name past the
        // event: one byte for 'K' and one for the length, which is enough for names this short.
        const std::size_t expected = c.goes_on == -1 ? from : learned[static_cast<std::size_t>(c.goes_on)];
        ASSERT_EQ(follow, expected);
        // Past the name in the shape it goes on as.
        EXPECT_EQ(on, table[expected].events.data() + at + 2 + c.key.size());
    }
}

TEST(HeldShapeTable, ReplacesTheShapeUnusedLongest) {
    held::ShapeTable table;
    std::vector<std::string> events;
    // An empty table hands out its indices in order from 0, so the shape of member m2 is at index
    // 2. The steps below rely on this.
    for (std::size_t i = 0; i < held::ShapeTable::most; ++i) {
        events.push_back(object_of({"m" + std::to_string(i)}));
        ASSERT_EQ(learn(table, events.back()), i);
    }
    // Each but the third used since.
    for (std::size_t i = 0; i < held::ShapeTable::most; ++i) {
        // Using a shape makes it recent. Index 2 is skipped and so is left the one unused for
        // longest, though shapes 0 and 1 were learned before it.
        if (i != 2) table.use(i);
    }
    const std::string next = object_of({"new"});
    // The table is full, so the new shape takes over index 2 and the size stays at `most`. The old
    // events must no longer be found, or an item would be given an index that now stands for other
    // members.
    EXPECT_EQ(learn(table, next), 2U);
    EXPECT_EQ(table.find(events[2]), held::ShapeTable::none);
    EXPECT_EQ(table.find(next), 2U);
    EXPECT_EQ(table.size(), held::ShapeTable::most);
    // A branch to the shape replaced is not taken.
    table.clear();
    const std::size_t from = learn(table, object_of({"a", "b"}));
    const std::string& from_events = table[from].events;
    // In the shape of a and b the search starts past the first member's 'K' at offset 1, and finds
    // the second member's at offset 5. The offset is what is kept; pointers are made again from
    // `table[from]` after more shapes are learned.
    const std::size_t at = from_events.find('K', 2);
    std::size_t follow = from;
    // Ties the shape of a and c to the second member of `from` as a branch, by the same order of
    // calls as in the test above.
    table.start_item();
    ASSERT_EQ(table.go_on(follow, table[from].events.data() + at, 'K', "c"), nullptr);
    const std::size_t to = learn(table, object_of({"a", "c"}));
    table.add_branch(to);
    // The loop ends by the table's size, not by `i`, which just makes the names differ. The table
    // has to be full, or the next shape learned would get a free place instead of replacing one.
    for (std::size_t i = 0; table.size() < held::ShapeTable::most; ++i) learn(table, object_of({"f" + std::to_string(i)}));
    table.use(from);
    for (std::size_t i = 0; i < held::ShapeTable::most; ++i) {
        // All but `to` are used, so the branch's target is the next to be replaced while `from`,
        // which holds the branch, stays.
        if (i != to) table.use(i);
    }
    // Index `to` now holds the shape of a and z. Were the old branch still followed, an item
    // naming c would go on as a shape that has no such member.
    EXPECT_EQ(learn(table, object_of({"a", "z"})), to);
    follow = from;
    table.start_item();
    EXPECT_EQ(table.go_on(follow, table[from].events.data() + at, 'K', "c"), nullptr);
    EXPECT_EQ(follow, from);
}

TEST(HeldShapeTable, LearnsFewNewShapesWhereShapesSeldomRepeat) {
    held::ShapeTable table;
    // Fills the table first, so that from here on each shape learned replaces another.
    for (std::size_t i = 0; i < held::ShapeTable::most; ++i) learn(table, object_of({"m" + std::to_string(i)}));
    // Every shape made room for was taken by its first item alone.
    std::size_t learned = 0;
    // Each round stands for one item of a shape not seen before. A learned shape is used once, by
    // the item that brought it, and then not again, so keeping it saves nothing.
    for (std::size_t i = 0; i < 4000; ++i) {
        if (!table.learns_new()) continue;
        ++learned;
        table.use(learn(table, object_of({"n" + std::to_string(i)})));
    }
    // The bounds come to more than 125 and fewer than 1000 of the 4000. The lower one matters as
    // much as the upper: a table that stopped learning altogether could not notice when shapes
    // begin to repeat.
    EXPECT_GT(learned, 4000U / 16 / 2);
    EXPECT_LT(learned, 4000U / 4);
    // Where the shapes repeat again, every new one is learned once the
    // share falls.
    for (std::size_t i = 0; i < 2 * held::ShapeTable::most; ++i) {
        const std::size_t index = learn(table, object_of({"r" + std::to_string(i)}));
        table.use(index);
        table.use(index);
    }
    std::size_t later = 0;
    // Each call is one ask, and a hundred in a row must all be granted.
    for (std::size_t i = 0; i < 100; ++i) later += table.learns_new() ? 1 : 0;
    EXPECT_EQ(later, 100U);
}

// ---- The value slots -------------------------------------------------------

TEST(HeldValueSlots, GiveAValueThePlaceItIsAtWhateverTheShape) {
    // A slot belongs to a path, made of member names and element numbers, and not to a shape. That
    // lets a value be coded against the earlier texts at the same path even when the items around
    // it differ in shape.
    struct Case {
        std::string name;
        std::string first;
        std::string second;
        // The second's slots, by the first's where they are alike, else -1
        // for a new one.
        std::vector<int> slots;
    };
    // Leaving out b from a, b, c gives c its old slot, so the expected list is 0, 2 and not 0, 1.
    // Whether a value is a text or a number makes no difference. In the element number case the
    // paths are first 0.a and 1, then 0 and 1.a, so neither is shared. An empty member name and
    // element 0 must not be taken for the same step.
    const std::vector<Case> cases{
        {"the same shape", object_of({"a", "b"}), object_of({"a", "b"}), {0, 1}},
        {"a member left out", object_of({"a", "b", "c"}), object_of({"a", "c"}), {0, 2}},
        {"a member more", object_of({"a"}), object_of({"a", "z"}), {0, -1}},
        {"a text for a number", object_of({"a"}), events_of({"{", ".a", "S", "E"}), {0}},
        {"one element more", events_of({"[", "V", "V", "E"}), events_of({"[", "V", "V", "V", "E"}), {0, 1, -1}},
        {"a name nested deeper", events_of({"{", ".a", "V", "E"}), events_of({"{", ".o", "{", ".a", "V", "E", "E"}), {-1}},
        {"an element's place is its number", events_of({"[", "{", ".a", "V", "E", "V", "E"}),
         events_of({"[", "V", "{", ".a", "V", "E", "E"}), {-1, -1}},
        {"a name and an element number alike", events_of({"{", ".", "V", "E"}), events_of({"[", "V", "E"}), {-1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        held::ValueSlots slots;
        std::vector<std::uint32_t> first;
        std::vector<std::uint32_t> second;
        ASSERT_TRUE(slots.place(c.first, first));
        ASSERT_TRUE(slots.place(c.second, second));
        ASSERT_EQ(second.size(), c.slots.size());
        // A new slot has to differ from the first shape's slots and also from those given earlier
        // in the second shape, so both are gathered here as the loop goes.
        std::vector<std::uint32_t> seen = first;
        for (std::size_t i = 0; i < second.size(); ++i) {
            if (c.slots[i] >= 0) {
                EXPECT_EQ(second[i], first[static_cast<std::size_t>(c.slots[i])]) << i;
            } else {
                EXPECT_EQ(std::count(seen.begin(), seen.end(), second[i]), 0) << i;
            }
            seen.push_back(second[i]);
        }
    }
    // Past the most held, none is given, and what was placed stays.
    held::ValueSlots slots;
    std::vector<std::uint32_t> to;
    std::vector<std::string> names;
    // Takes up each slot there is with a name of its own. The slots are given in order, so name n7
    // is at slot 7, which the last check relies on.
    for (std::size_t i = 0; i < held::ValueSlots::most_slots; ++i) names.push_back("n" + std::to_string(i));
    ASSERT_TRUE(slots.place(object_of(names), to));
    // With no slot left, `place` answers false and `to` keeps the size it had. A path already
    // placed can still be asked for, and the list is then replaced, not added to: it ends as the
    // one entry 7.
    EXPECT_FALSE(slots.place(object_of({"one more"}), to));
    EXPECT_EQ(to.size(), held::ValueSlots::most_slots);
    EXPECT_TRUE(slots.place(object_of({"n7"}), to));
    EXPECT_EQ(to, std::vector<std::uint32_t>{7});
}

// Items of flat objects of a few shapes, their values coded by one set of
// slots and written by another: each value must come back as it went.
struct CodedItem {
    // `shape` is an index into the list of shapes passed along with the items; `values` has one
    // text for each member, in that shape's order.
    std::size_t shape;
    std::vector<std::string> values;
};

// Runs a coder and a writer side by side. The writer gets the shapes and each item's record but
// not the values, so it has to keep its own slots in step with the coder's. An item wrongly taken
// in can therefore show up as a failure at a later one.
void code_and_write(const std::vector<std::vector<std::string>>& shapes, const std::vector<CodedItem>& items) {
    held::ValueSlots coder;
    held::ValueSlots writer;
    std::vector<held::Shape> coded(shapes.size());
    std::vector<std::vector<std::uint32_t>> written_slots(shapes.size());
    // Both sides place the shapes in the same order, so a path has the same slot in each.
    for (std::size_t s = 0; s < shapes.size(); ++s) {
        coded[s].events = object_of(shapes[s]);
        ASSERT_TRUE(coder.place(coded[s].events, coded[s].slots));
        ASSERT_TRUE(writer.place(coded[s].events, written_slots[s]));
    }
    held::Written out(16);
    for (std::size_t n = 0; n < items.size(); ++n) {
        const CodedItem& item = items[n];
        // Some values made for the item, the rest where a page has them.
        held::ItemValues values;
        for (std::size_t i = 0; i < item.values.size(); ++i) {
            const std::string& v = item.values[i];
            // The two forms a value can take: a pointer to bytes held elsewhere, with the offset
            // 0, or a null pointer with an offset into `own`. An offset is used for the second
            // because `own` may move its bytes as it grows. The offset is read before the value is
            // added, so it is where the value begins.
            if (i % 2 == 0) {
                values.values.push_back({v.data(), 0, v.size()});
            } else {
                values.values.push_back({nullptr, values.own.size(), v.size()});
                values.own += v;
            }
            values.bytes += v.size();
        }
        values.count = values.values.size();
        // The flag false means that the record does not bring the shape's events along; here the
        // writer was told the shape beforehand.
        const auto [codes, changes] = coder.code_item(coded[item.shape], item.shape, false, values);
        // The record is its codes followed by its changes, joined here into one text for the
        // writer to read straight through.
        const std::string record = std::string(codes) + std::string(changes);
        std::size_t at = 0;
        // Reading the tag moves `at` past it, to where `write_item` begins. Each shape's tag is
        // two above the one before, so shape 1 has `first_shape_tag` + 2.
        ASSERT_EQ(cv_core::varint::take(record, at), held::first_shape_tag + 2 * item.shape);
        // The fixed text: "(", a "|" between values, ")".
        std::string fixed = "(";
        // A cut is the offset in the fixed text at which a value goes in, and one more cut marks
        // the end. For two values the fixed text is "(|)" and the cuts are 1, 2 and 3.
        std::vector<std::size_t> cuts;
        for (std::size_t i = 0; i < item.values.size(); ++i) {
            if (i != 0) fixed += '|';
            cuts.push_back(fixed.size());
        }
        fixed += ')';
        cuts.push_back(fixed.size());
        out.clear();
        // `write_item` puts the fixed text up to a point and the values between, and returns where
        // it stopped in the fixed text; the caller puts the rest. The values "one" and "x" must
        // come out as "(one|x)".
        const std::size_t from = writer.write_item(record, at, fixed.data(), cuts, written_slots[item.shape].data(), out);
        out.put(std::string_view(fixed).substr(from));
        std::string expected = "(";
        for (std::size_t i = 0; i < item.values.size(); ++i) expected += (i != 0 ? "|" : "") + item.values[i];
        expected += ')';
        ASSERT_EQ(std::string_view(out.data(), out.size()), expected) << "item " << n;
        // The whole record must be read. Where records follow one another, stopping a byte early
        // or late would make the next tag be read from the wrong place.
        ASSERT_EQ(at, record.size()) << "item " << n;
    }
}

TEST(HeldValueSlots, WriteTheValuesTheyCoded) {
    // The order of the items matters, since each is coded against what the ones before it left in
    // the slots.
    struct Case {
        std::string name;
        std::vector<std::vector<std::string>> shapes;
        std::vector<CodedItem> items;
    };
    const std::string long_text(300, 'x');
    // More digits than a 64-bit mask has bits. The items built from it change the last digit, then
    // the first, then drop three from the front, which shifts the whole run.
    const std::string digits = "12345678901234567890123456789012345678901234567890123456789012345678901234";
    std::vector<Case> cases{
        {"repeated, alternating and new values",
         {{"a", "b"}},
         {{0, {"one", "x"}}, {0, {"one", "y"}}, {0, {"two", "x"}}, {0, {"one", "y"}}, {0, {"three", ""}}, {0, {"", ""}}}},
        {"a count and a time changing in place",
         {{"n", "t"}},
         {{0, {"host-0098", "2026-12-18T10:00:58Z"}},
          {0, {"host-0099", "2026-12-18T10:00:59Z"}},
          {0, {"host-0100", "2026-12-18T10:01:00Z"}},
          {0, {"host-0101", "2026-12-18T10:01:01Z"}},
          {0, {"host-1102", "2026-12-19T11:01:01Z"}}}},
        {"addresses of one width and of another",
         {{"ip"}},
         {{0, {"10.0.12.7"}}, {0, {"10.0.12.9"}}, {0, {"10.0.13.9"}}, {0, {"10.0.1.19"}}, {0, {"10.0.1.191"}}, {0, {"9.0.1.191"}}}},
        {"joined from the starts and ends of texts held",
         {{"v"}},
         {{0, {"frankfurt-production-east-a"}},
          {0, {"amsterdam-staging-west-b"}},
          {0, {"london-testing-north-c"}},
          {0, {"frankfurt-testing-west-b"}},
          {0, {"amsterdam-production-north-c"}},
          {0, {"london-q-east-a"}}}},
        {"longer than a place holds, and back",
         {{"v"}},
         {{0, {"short"}}, {0, {long_text}}, {0, {long_text + "y"}}, {0, {"short"}}, {0, {long_text}}, {0, {"s"}}}},
        {"long runs of digits",
         {{"v"}},
         {{0, {digits}}, {0, {digits.substr(0, 73) + "9"}}, {0, {"9" + digits.substr(1)}}, {0, {digits.substr(3)}}}},
        {"more texts than a slot holds",
         {{"v"}},
         {}},
        {"shapes sharing slots",
         {{"a", "b", "c"}, {"b", "c"}, {"c", "z"}},
         {{0, {"1", "2", "3"}}, {1, {"2", "3"}}, {2, {"3", "4"}}, {1, {"22", "3"}}, {0, {"1", "22", "33"}}, {2, {"33", "4"}}}},
    };
    // Index 6 is the case of more texts than a slot holds, left empty above; a case put in before
    // it would shift this index. The twenty texts go round twice, so each comes back after
    // nineteen others.
    for (int i = 0; i < 40; ++i) cases[6].items.push_back({0, {"value-" + std::to_string(i % 20)}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fatal failure inside the helper returns from the helper alone, so the remaining cases
        // still run.
        code_and_write(c.shapes, c.items);
    }
}

TEST(HeldValueSlots, WriteGeneratedValuesTheyCoded) {
    // Each value drawn from its slot's texts before, changed: bytes at
    // either end or in the middle, digits only, lengths past a place's.
    std::mt19937 random(7);
    // The seeds include an empty text, a single byte, a text of 140 bytes and bytes above 127. The
    // generator starts from a fixed number, so a failing round comes again when the same build is
    // run again.
    const std::vector<std::string> seeds{"", "0", "host-17.fra1.example.net", "2026-12-18T10:00:58.123456Z", "10.0.0.1",
                                         std::string(140, 'q'), "v1.2.3", "\xc3\xa9t\xc3\xa9", "team-4"};
    const std::string bytes = "0123456789.:-TZ+ab/,\"\\ \x01\xff";
    for (int round = 0; round < 20; ++round) {
        std::vector<std::vector<std::string>> shapes{{"a", "b", "c", "d"}, {"b", "d", "e"}};
        // The lists are kept by a value's place in its item: b draws from list 1 in the first
        // shape and from list 0 in the second. Each list starts with the seeds and grows by each
        // text made from it, so changes pile up on changes.
        std::vector<std::vector<std::string>> texts(5, seeds);
        std::vector<CodedItem> items;
        for (int n = 0; n < 300; ++n) {
            CodedItem item{random() % 2, {}};
            for (std::size_t v = 0; v < shapes[item.shape].size(); ++v) {
                std::vector<std::string>& held = texts[v];
                // A copy, since the text is changed here while the one it came from stays in the
                // list, and the `push_back` below may move the list's strings.
                std::string text = held[random() % held.size()];
                switch (random() % 5) {
                    // The text goes in unchanged, so that plain repeats are tested as well.
                    case 0: break;
                    case 1:
                        // An empty text has no byte to change, and the remainder by its size would
                        // be a division by zero. The erasing case below is guarded for the same
                        // reason.
                        if (!text.empty()) text[random() % text.size()] = bytes[random() % bytes.size()];
                        break;
                    // Puts in a run of 0 to 79 equal bytes. The position is drawn from one more
                    // than the size, which allows the very end and also makes an empty text work.
                    case 2: text.insert(random() % (text.size() + 1), std::string(random() % 80, bytes[random() % bytes.size()])); break;
                    case 3:
                        // Takes out 0 to 8 bytes; `erase` stops at the text's end where fewer are
                        // left.
                        if (!text.empty()) text.erase(random() % text.size(), random() % 9);
                        break;
                    default:
                        // Draws each digit anew and leaves the other bytes alone, so the width and
                        // the separators stay, as in a counter or a time.
                        for (char& c : text) {
                            if (c >= '0' && c <= '9') c = static_cast<char>('0' + random() % 10);
                        }
                        break;
                }
                held.push_back(text);
                item.values.push_back(text);
            }
            items.push_back(item);
        }
        SCOPED_TRACE(round);
        code_and_write(shapes, items);
    }
}

// ---- The kinds of a value's bytes -------------------------------------------

// Each form of each kind against the byte-by-byte loop, over texts of every
// length up to 64 of the bytes a kind tells apart, alike or differing, each
// in a block of its own size so the sanitizers see a read past its end.
TEST(HeldByteKinds, AgreeWithTheByteByByteLoop) {
    std::mt19937 random(11);
    // Holds the neighbours of the bytes told apart: '/' and ':' stand just outside the digits, 'S'
    // and 'U' beside 'T', 'Y' and '[' beside 'Z'. A range check off by one shows on these. The
    // last two bytes are negative where char is signed, which a signed comparison would get wrong.
    const std::string bytes = "0123456789*+,-./:;SUTYZ[zt \x80\xff";
    // A std::string has a terminating zero and may have spare room after its text, so a read past
    // the end could go unnoticed there. This block has exactly the text's size and no terminator.
    const auto exact = [](const std::string& text) {
        auto block = std::make_unique<char[]>(text.size());
        std::copy(text.begin(), text.end(), block.get());
        return block;
    };
    const auto symbol = [](char c) { return std::string_view("0123456789.:-TZ+").find(c) != std::string_view::npos; };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // Goes up to 64 because the answers are 64-bit masks with one bit for each byte; 64 fills the
    // mask, and 0 must give an empty one.
    for (std::size_t n = 0; n <= 64; ++n) {
        for (int round = 0; round < 40; ++round) {
            std::string a;
            for (std::size_t i = 0; i < n; ++i) a += bytes[random() % bytes.size()];
            // `b` mostly `a` with some bytes changed, some digits for digits.
            std::string b = a;
            for (std::size_t i = 0; i < n; ++i) {
                if (random() % 4 != 0) continue;
                b[i] = digit(a[i]) && random() % 2 == 0 ? static_cast<char>('0' + random() % 10) : bytes[random() % bytes.size()];
            }
            SCOPED_TRACE(::testing::Message() << n << " bytes: " << a << " / " << b);
            const auto at = exact(a);
            const auto bt = exact(b);
            // The expected masks, with bit i for byte i: the text "a1:" has the digit mask 2 and
            // the symbol mask 6, since digits count as symbols too.
            std::uint64_t digits = 0;
            std::uint64_t symbols = 0;
            std::uint64_t unlike = 0;
            for (std::size_t i = 0; i < n; ++i) {
                digits |= std::uint64_t{digit(a[i])} << i;
                symbols |= std::uint64_t{symbol(a[i])} << i;
                // Two digits count as alike even when they differ; other bytes must be equal.
                // "10:5" against "27:5" gives 0, while "1x" against "1:" gives 2, for the second
                // byte.
                unlike |= std::uint64_t{digit(b[i]) ? !digit(a[i]) : a[i] != b[i]} << i;
            }
            // The template argument picks one of two forms of the same function. Both are held to
            // the loop's answer, so that one can stand in for the other.
            EXPECT_EQ(held::digit_bits<true>(at.get(), n), digits);
            EXPECT_EQ(held::digit_bits<false>(at.get(), n), digits);
            EXPECT_EQ(held::symbol_bits<true>(at.get(), n), symbols);
            EXPECT_EQ(held::symbol_bits<false>(at.get(), n), symbols);
            EXPECT_EQ(held::unlike_number_bits<true>(at.get(), bt.get(), n), unlike);
            EXPECT_EQ(held::unlike_number_bits<false>(at.get(), bt.get(), n), unlike);
        }
    }
    // The ends a text shares with another, up to sixteen bytes at either:
    // texts of one stem and tail with bytes changed near either end.
    for (std::size_t size = 0; size <= 40; ++size) {
        for (int round = 0; round < 30; ++round) {
            std::string data;
            // Three letters make chance matches frequent, so the shared ends often run on beyond
            // the pieces copied below.
            for (std::size_t i = 0; i < size; ++i) data += static_cast<char>('a' + random() % 3);
            // A start of the data, up to 19 other bytes, then an end of the data. The two pieces
            // may overlap in the data or be empty, so the text can be shorter or longer than the
            // data.
            std::string text = data.substr(0, random() % (size + 1)) + std::string(random() % 20, 'x') + data.substr(random() % (size + 1));
            if (!text.empty() && random() % 2 == 0) text[random() % text.size()] = '\x80';
            SCOPED_TRACE(::testing::Message() << data << " / " << text);
            const auto dt = exact(data);
            const auto tt = exact(text);
            // Neither count may exceed the shorter text or sixteen. Start and end are counted
            // apart and may overlap: "aaa" and "aa" share 2 at the start and 2 at the end, more
            // together than the shorter has. Code that joins a value from both has to allow for
            // that.
            const std::size_t most = std::min<std::size_t>({data.size(), text.size(), 16});
            std::size_t start = 0;
            while (start < most && data[start] == text[start]) ++start;
            std::size_t end = 0;
            while (end < most && data[data.size() - 1 - end] == text[text.size() - 1 - end]) ++end;
            // 99 is above the sixteen either count can reach, so an answer that was not set fails
            // the comparison.
            std::size_t wide_start = 99;
            std::size_t wide_end = 99;
            held::SharedEnds<true>(dt.get(), data.size()).with(tt.get(), text.size(), wide_start, wide_end);
            std::size_t plain_start = 99;
            std::size_t plain_end = 99;
            held::SharedEnds<false>(dt.get(), data.size()).with(tt.get(), text.size(), plain_start, plain_end);
            EXPECT_EQ(wide_start, start);
            EXPECT_EQ(wide_end, end);
            EXPECT_EQ(plain_start, start);
            EXPECT_EQ(plain_end, end);
        }
    }
    alignas(16) std::uint8_t marks[16];
    for (int round = 0; round < 200; ++round) {
        // At least about a quarter of the marks get one value, and half the rounds look for that
        // value, so that several of the sixteen often match at once. With random bytes alone most
        // masks would be empty.
        for (std::uint8_t& m : marks) m = static_cast<std::uint8_t>(random() % 4 == 0 ? 0x80 : random() % 256);
        const auto byte = static_cast<std::uint8_t>(round % 2 == 0 ? 0x80 : random() % 256);
        unsigned equal = 0;
        // Bit i stands for mark i: matches at 0 and 3 give 9.
        for (std::size_t i = 0; i < 16; ++i) equal |= unsigned{marks[i] == byte} << i;
        EXPECT_EQ(held::equal_bytes<true>(marks, byte), equal);
        EXPECT_EQ(held::equal_bytes<false>(marks, byte), equal);
    }
}

// ---- Items held as their events --------------------------------------------

// One event given to `EventItems`.
struct Event {
    // `value`: a value whose event was taken before.
    enum class Kind { open_object, open_array, end, key, scalar, text, raw, real, value } kind;
    // Which field counts depends on the kind: `real` takes `real`, the opening and ending kinds
    // take neither, and the others take `text`.
    std::string text{};
    double real = 0;
};

TEST(HeldEventItems, WriteWhatTheirEventsReadAs) {
    using K = Event::Kind;
    // An item can switch to being held as events when part of it has already been read. `before`
    // and `before_values` are that part, and `events` is what still comes.
    struct Case {
        std::string name;
        // Events as a shape holds them before `hold`, and their values.
        std::string before;
        std::vector<std::string> before_values;
        std::vector<Event> events;
        std::string reads_as;
    };
    const std::string long_text(200000, 'a');
    // The expected text is JSON that is parsed and printed again, which sorts the members and
    // keeps the last of two with one name, so the writer has to do both. In the sixth case
    // `before` has three value events but two values, 7 and "text"; the third value, 8, comes as
    // the first thing after `hold`. The case after it has an event and no value at all.
    const std::vector<Case> cases{
        {"a scalar", "", {}, {{K::scalar, "12"}}, "12"},
        {"names in order", "", {}, {{K::open_object}, {K::key, "a"}, {K::scalar, "1"}, {K::key, "b"}, {K::text, "x"}, {K::end}},
         R"({"a":1,"b":"x"})"},
        {"names out of order, values nested",
         "",
         {},
         {{K::open_object}, {K::key, "z"}, {K::open_array}, {K::scalar, "1"}, {K::open_object}, {K::end}, {K::end},
          {K::key, "m"}, {K::open_object}, {K::key, "y"}, {K::scalar, "true"}, {K::key, "x"}, {K::scalar, "null"}, {K::end},
          {K::key, "a"}, {K::scalar, "2"}, {K::end}},
         R"({"z":[1,{}],"m":{"y":true,"x":null},"a":2})"},
        {"a name twice, the last kept",
         "",
         {},
         {{K::open_object}, {K::key, "b"}, {K::scalar, "1"}, {K::key, "a"}, {K::open_array}, {K::end}, {K::key, "b"},
          {K::text, "last"}, {K::end}},
         R"({"b":1,"a":[],"b":"last"})"},
        {"texts escaped as written, and numbers longer written",
         "",
         {},
         {{K::open_array}, {K::raw, "quote \" and \\ and \n"}, {K::real, "", 1e9}, {K::real, "", 0.5}, {K::raw, long_text}, {K::end}},
         "[\"quote \\\" and \\\\ and \\n\",1e9,0.5,\"" + long_text + "\"]"},
        {"events and values taken before",
         events_of({"{", ".b", "V", ".a", "{", ".y", "S", ".x", "V"}),
         {"7", "text"},
         {{K::value, "8"}, {K::end}, {K::end}},
         R"({"b":7,"a":{"y":"text","x":8}})"},
        {"a value's event taken before its value",
         events_of({"[", "S"}),
         {},
         {{K::value, "after"}, {K::end}},
         R"(["after"])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        output::SealedText code;
        held::EventItems items(code);
        held::ItemValues before;
        for (const std::string& v : c.before_values) {
            // The null pointer says that the value lies in `own` at the given offset.
            before.values.push_back({nullptr, before.own.size(), v.size()});
            before.own += v;
        }
        before.count = before.values.size();
        EXPECT_FALSE(items.active());
        items.hold(c.before, before);
        EXPECT_TRUE(items.active());
        for (const Event& e : c.events) {
            switch (e.kind) {
                case K::open_object: items.event('{'); break;
                case K::open_array: items.event('['); break;
                case K::end: items.event('E'); break;
                case K::key: items.key(e.text); break;
                case K::scalar:
                    // A value is given in two steps, its event and then its bytes. 'V' is for what
                    // is written bare, such as numbers, true and null; 'S' is for texts, which the
                    // writer puts in quotes.
                    items.event('V');
                    items.value(e.text);
                    break;
                case K::text:
                    items.event('S');
                    items.value(e.text);
                    break;
                case K::raw:
                    items.event('S');
                    // Takes the text as it is meant and has it escaped: the quote, the backslash
                    // and the line break of the case above come out as JSON escapes.
                    items.raw_string(e.text);
                    break;
                case K::real:
                    items.event('V');
                    items.number(e.real);
                    break;
                case K::value: items.value(e.text); break;
            }
        }
        // Ending the item closes it in the code and makes `items` inactive again, so this comes
        // before the code is read.
        items.end();
        EXPECT_FALSE(items.active());
        std::string written;
        const std::function<void(std::string_view)> put = [&](std::string_view part) { written += part; };
        held::Written out(64);
        // Never sealed: one call hands every part.
        code.read([&](const std::span<const std::string_view> parts) {
            held::EventItemWriter writer(parts, out, "\n", put);
            std::size_t at = 0;
            // An item held as its events starts with the tag `long_item` instead of a shape's tag.
            // The writer is then started just past it.
            ASSERT_EQ(cv_core::varint::take(parts[0], at), held::long_item);
            held::EventItemWriter::At from{0, at};
            writer.value(from, 0);
            // The writer hands some of its output to `put` as it goes and leaves the rest in
            // `out`, so the rest is added last to keep the order.
            written.append(out.data(), out.size());
            // The position must end at the last byte of the last part, which shows that the item's
            // end was recognised and nothing was left unread.
            EXPECT_EQ(from.part, parts.size() - 1);
            EXPECT_EQ(from.at, parts.back().size());
        });
        // Compared as a plain truth so that a failure prints the first 200 bytes of each side, and
        // not the long text of 200000 bytes twice.
        EXPECT_TRUE(written == output::pretty_json(nlohmann::json::parse(c.reads_as)))
            << written.substr(0, 200) << "\n" << output::pretty_json(nlohmann::json::parse(c.reads_as)).substr(0, 200);
    }
}

// ---- The writer of the code ------------------------------------------------

TEST(HeldItemsWriter, WritesTheRecordsOfTheCode) {
    // Records as a coder puts them: an item of a shape (made new with its
    // events, or one made before), an item held as its events, or a start
    // anew.
    struct Record {
        // `define` brings a shape's events with its first item and `item` uses a shape defined
        // earlier. `events` is an item held as its events, for which `shape` is not read. `forget`
        // has no item of its own.
        enum class Kind { define, item, events, forget } kind;
        std::size_t shape = 0;
        std::string events{};
        std::vector<std::string> values{};
    };
    using R = Record::Kind;
    struct Case {
        std::string name;
        std::vector<Record> records;
        std::vector<std::string> items;  // what each item reads as
    };
    const std::string ab = object_of({"a", "b"});
    const std::string list = events_of({"[", "S", "V", "E"});
    // The items are told by the code alone, so a shape must be defined before it is used. After
    // the start anew, index 0 is defined again as a list, and the item following it must be read
    // as the list and not as the earlier object.
    const std::vector<Case> cases{
        {"one item", {{R::define, 0, ab, {"1", "2"}}}, {R"({"a":1,"b":2})"}},
        {"items of two shapes",
         {{R::define, 0, ab, {"1", "2"}}, {R::define, 1, list, {"x", "3"}}, {R::item, 0, "", {"1", "5"}}, {R::item, 1, "", {"y", "3"}}},
         {R"({"a":1,"b":2})", R"(["x",3])", R"({"a":1,"b":5})", R"(["y",3])"}},
        {"an item held as its events between",
         {{R::define, 0, ab, {"1", "2"}}, {R::events, 0, "", {"7"}}, {R::item, 0, "", {"1", "2"}}},
         {R"({"a":1,"b":2})", R"({"z":[7]})", R"({"a":1,"b":2})"}},
        {"a shape made new again after a start anew",
         {{R::define, 0, ab, {"1", "2"}}, {R::forget}, {R::define, 0, list, {"q", "4"}}, {R::item, 0, "", {"q", "5"}}},
         {R"({"a":1,"b":2})", R"(["q",4])", R"(["q",5])"}},
        {"only items held as their events", {{R::events, 0, "", {"1"}}, {R::events, 0, "", {"2"}}}, {R"({"z":[1]})", R"({"z":[2]})"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        output::SealedText code;
        held::ValueSlots slots;
        std::vector<held::Shape> shapes(2);
        for (const Record& r : c.records) {
            switch (r.kind) {
                case R::define:
                case R::item: {
                    if (r.kind == R::define) {
                        // The slots are placed when a shape is defined, in the order of the
                        // records, so the order in which paths are first seen is the order the
                        // writer meets them in.
                        shapes[r.shape].events = r.events;
                        ASSERT_TRUE(slots.place(r.events, shapes[r.shape].slots));
                    }
                    held::ItemValues values;
                    for (const std::string& v : r.values) {
                        // The values point into the record's own strings, which stay in place
                        // until the item is coded.
                        values.values.push_back({v.data(), 0, v.size()});
                        values.bytes += v.size();
                    }
                    values.count = values.values.size();
                    // The flag is true for a shape's first record, which then carries the shape's
                    // events. The writer below is given just a line break and a place to put text,
                    // so the code is its one source for shapes.
                    const auto [codes, changes] = slots.code_item(shapes[r.shape], r.shape, r.kind == R::define, values);
                    code.append(codes, changes);
                    break;
                }
                case R::events: {
                    // Builds {"z":[value]} straight into the same code as the other records. It
                    // goes past `slots`, so shaped items on either side of it are coded as if it
                    // were not there.
                    held::EventItems events(code);
                    events.hold("", held::ItemValues());
                    events.event('{');
                    events.key("z");
                    events.event('[');
                    events.event('V');
                    events.value(r.values[0]);
                    events.event('E');
                    events.event('E');
                    events.end();
                    break;
                }
                case R::forget: {
                    // The tag is put as a single byte and not through the varint coder.
                    const char tag = static_cast<char>(held::forget_code);
                    code.append(std::string_view(&tag, 1));
                    // The coder's slots are cleared at the point where the code tells the writer
                    // to start anew. If they were not, later items could refer to texts that the
                    // writer has dropped.
                    slots.clear();
                    break;
                }
            }
        }
        // The code is read once for each line break with a new writer, which must rebuild its
        // shapes and slots from the code's beginning. The second line break stands for a list set
        // two spaces in.
        for (const std::string_view line_break : {"\n", "\n  "}) {
            std::string written;
            const std::function<void(std::string_view)> put = [&](std::string_view part) {
                EXPECT_FALSE(part.empty());
                written += part;
            };
            held::ItemsWriter writer(line_break, put);
            // The one writer is kept across the calls that `read` makes, as a later part may use
            // shapes and texts from an earlier one. `finish` comes after the last part and before
            // the output is compared.
            code.read([&](const std::span<const std::string_view> parts) { writer.write(parts); });
            writer.finish();
            std::string expected;
            for (std::size_t i = 0; i < c.items.size(); ++i) {
                // Each item follows a line break, with a comma before it from the second item on.
                // The line breaks inside an item are replaced as well, so with "\n  " each inner
                // line is set in by two spaces more than when the item is printed alone.
                expected += i != 0 ? "," : "";
                std::string pretty;
                output::append_pretty(pretty, nlohmann::json::parse(c.items[i]), 0);
                expected += line_break;
                for (const char ch : pretty) {
                    if (ch == '\n') expected += line_break;
                    else expected += ch;
                }
            }
            EXPECT_EQ(written, expected);
        }
    }
}

}  // namespace held_parts_test
