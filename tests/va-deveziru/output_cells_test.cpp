#include "va-deveziru/output/output.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cv-core/json.hpp"
#include "random_values.hpp"

namespace output = va_deveziru::output;
using nlohmann::json;

TEST(ValueText, EveryKindOfValue) {
    struct Case {
        const char* json;
        const char* text;
    };
    const Case cases[] = {
        {"null", "-"},
        {"true", "yes"},
        {"false", "no"},
        {"0", "0"},
        {"-3", "-3"},
        {"1.5", "1.5"},
        {"2.0", "2.0"},
        {"1e16", "1e16"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"18446744073709551615", "18446744073709551615"},
        {R"("web-1")", "web-1"},
        {R"("")", "-"},
        {"[]", "-"},
        {"{}", "-"},
        {R"([1,"a",null])", "1,a,-"},
        {R"([[],{},""])", "-,-,-"},
        {R"({"display_name":"Ops","id":7})", "Ops"},
        {R"({"display_name":"","id":7})", ""},
        {R"({"display_name":5,"id":7})", "display_name=5,id=7"},
        {R"({"b":[1,2],"a":{}})", "a=-,b=1,2"},
        {R"({"env":"prod","tier":"db"})", "env=prod,tier=db"},
        {R"([{"display_name":"a"},{"display_name":"b"}])", "a,b"},
        {R"({"x":{"y":{"z":true}}})", "x=y=z=yes"},
    };
    for (const auto& c : cases) EXPECT_EQ(output::value_text(json::parse(c.json)), c.text) << c.json;
}

TEST(ValueText, ControlCharactersFromTheServerAreDefused) {
    // ESC sequences, CR, BEL, DEL and C1 controls would reach the terminal.
    EXPECT_EQ(output::value_text("\x1b[31mred\x1b[0m"), "\uFFFD[31mred\uFFFD[0m");
    EXPECT_EQ(output::value_text("a\rb\x07\x7f\u0085\u009b"), "a\uFFFDb\uFFFD\uFFFD\uFFFD\uFFFD");
    // A line feed stays and a tab becomes a blank; every printable character stays.
    EXPECT_EQ(output::value_text("a\tb\nc é€"), "a b\nc é€");
    json labels = {{"k\x1b", "v\x1b"}};
    EXPECT_EQ(output::value_text(labels), "k\uFFFD=v\uFFFD");
    EXPECT_EQ(output::value_text(json{{"display_name", "\x1b]0;x\x07"}}), "\uFFFD]0;x\uFFFD");
}

TEST(ValueText, InvalidUtf8IsShownLossily) {
    EXPECT_EQ(output::value_text(std::string("ab\xff\xe2\x82")), "ab\uFFFD\uFFFD");
}

TEST(Sanitize, KeepsTheCharacterCount) {
    EXPECT_EQ(output::sanitize("\x01\x1f\x7f ok\t\n"), "\uFFFD\uFFFD\uFFFD ok \n");
    EXPECT_EQ(output::sanitize(""), "");
    EXPECT_EQ(output::sanitize("\u00A0\u200B😀"), "\u00A0\u200B😀");
}

// Inside one line, a text's line feeds become blanks as its tabs do; every
// other control is replaced as `sanitize` replaces it.
TEST(OneLine, TabsAndLineFeedsBecomeBlanks) {
    EXPECT_EQ(output::one_line("a\tb\nc\r\n\x1b[2J\u009b\x7f"), "a b c\uFFFD \uFFFD[2J\uFFFD\uFFFD");
    EXPECT_EQ(output::one_line(std::string("ok \xff")), "ok \uFFFD");
    EXPECT_EQ(output::one_line(""), "");
}

TEST(Cell, MemberAndPointerKeys) {
    const json item = json::parse(R"({
        "name": "web-1", "owner": null, "runner": {"name": "r1"},
        "items": ["a", "b"], "a/b": {"m~n": 4}, "": "empty key"
    })");
    struct Case {
        const char* key;
        const char* text;
    };
    const Case cases[] = {
        {"name", "web-1"},
        {"owner", "-"},
        {"missing", "-"},
        {"/runner/name", "r1"},
        {"/items/0", "a"},
        {"/items/1", "b"},
        {"/items/2", "-"},
        {"/items/01", "-"},
        {"/items/-", "-"},
        {"/items/18446744073709551616", "-"},
        {"/a~1b/m~0n", "4"},
        {"/a~2b", "-"},
        {"/runner/name/x", "-"},
        {"/", "empty key"},
        {"", "empty key"},
    };
    for (const auto& c : cases) EXPECT_EQ(output::cell(item, c.key), c.text) << c.key;
}

TEST(Cell, ValuesThatAreNotObjects) {
    EXPECT_EQ(output::cell(json::parse(R"(["a"])"), "name"), "-");
    EXPECT_EQ(output::cell(json::parse(R"(["a"])"), "/0"), "a");
    EXPECT_EQ(output::cell("text", "name"), "-");
    EXPECT_EQ(output::cell(nullptr, "/x"), "-");
    EXPECT_EQ(output::cell(json::parse(R"({"items":["a"]})"), "/items/0"), "a");
}

TEST(Member, MissingReadsAsNull) {
    const json v = json::parse(R"({"a":1})");
    EXPECT_EQ(output::member(v, "a"), 1);
    EXPECT_TRUE(output::member(v, "b").is_null());
    EXPECT_TRUE(output::member(json::array(), "a").is_null());
}

TEST(TimeCell, CutsToWholeSeconds) {
    struct Case {
        json value;
        const char* text;
    };
    const Case cases[] = {
        {"2024-05-01T12:34:56.789Z", "2024-05-01T12:34:56Z"},
        {"2024-05-01T12:34:56+02:00", "2024-05-01T12:34:56Z"},
        {"2024-05-01T12:34:56Z", "2024-05-01T12:34:56Z"},
        {"2024-05-01T12:34:56", "2024-05-01T12:34:56"},
        {"2024-05-01 12:34:56.5", "2024-05-01 12:34:56.5"},
        {"2024-05-01", "2024-05-01"},
        {"", "-"},
        {nullptr, "-"},
        {42, "42"},
        {"2024-05-01T12:34:5\u00e9", "2024-05-01T12:34:5\u00e9"},  // a cut would split é
        {"2024-05-01T12:34:56\u00e9", "2024-05-01T12:34:56Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(output::time_cell(json{{"t", c.value}}, "t"), c.text) << c.value;
    EXPECT_EQ(output::time_cell(json::object(), "t"), "-");
    EXPECT_EQ(output::time_cell(json::parse(R"({"run":{"at":"2024-05-01T12:34:56.1Z"}})"), "/run/at"),
              "2024-05-01T12:34:56Z");
}

TEST(TimeKey, EndsInUnderscoreAt) {
    EXPECT_TRUE(output::is_time_key("last_seen_at"));
    EXPECT_TRUE(output::is_time_key("/last_run/finished_at"));
    EXPECT_TRUE(output::is_time_key("_at"));
    EXPECT_FALSE(output::is_time_key("ts"));
    EXPECT_FALSE(output::is_time_key("at"));
    EXPECT_FALSE(output::is_time_key("created_at/x"));
}

namespace {

using ordered_cell = nlohmann::ordered_json;

// A random value as a list's cells hold them: objects whose members come
// in any order, now and then a `display_name` of any kind, members left
// out, lists, nulls, and texts and numbers drawn at random, some past ASCII
// or with controls; now and then an object of a hundred members or so
// in the order of their numbers' text, shuffled or the wrong way round.
ordered_cell cell_random(std::mt19937& random, int depth) {
    // Plain keys holding what a cell writes between members, keys starting
    // others, and one too long to be joined with its separators at once.
    static const std::vector<std::string> keys{"env", "zone", "team", "os", "gpu", "a", "ab", "", "k\"q", "\xc3\xa9",
                                               "tab\t", "a=b", "a,", std::string(70, 'k'), "display_name"};
    static const std::vector<std::string> texts{"prod", "", "eu-1", "\xe2\x82\xac", "l\nf", "\x1b[1m", "debian-12"};
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    switch (const std::size_t kind = pick(depth > 0 ? 11 : 7)) {
        case 5:
        case 6: return "web-" + std::to_string(100000 + pick(900000)) + ".example.net";
        case 7: {
            ordered_cell list = ordered_cell::array();
            for (std::size_t n = pick(3); n != 0; --n) list.push_back(cell_random(random, depth - 1));
            return list;
        }
        case 8:
        case 9: {
            ordered_cell object = ordered_cell::object();
            std::vector<std::string> names;
            for (std::size_t k = 0; k + 1 < keys.size(); ++k) {
                if (pick(2) == 0) names.push_back(keys[k]);
            }
            if (pick(4) == 0) names.push_back(keys.back());
            if (pick(2) == 0) std::shuffle(names.begin(), names.end(), random);
            for (const std::string& k : names) object[k] = cell_random(random, depth - 1);
            return object;
        }
        case 10: {
            std::vector<std::string> names;
            for (std::size_t n = 30 + pick(120); n != 0; --n) {
                char name[16];
                std::snprintf(name, sizeof name, pick(8) == 0 ? "w\xc3\xa9%zx" : "w%zx", names.size());
                names.emplace_back(name);
            }
            if (pick(3) == 0) std::shuffle(names.begin(), names.end(), random);
            else if (pick(2) == 0) std::reverse(names.begin(), names.end());
            ordered_cell object = ordered_cell::object();
            for (const std::string& k : names) object[k] = pick(16) == 0 ? cell_random(random, depth - 1) : ordered_cell(pick(3));
            return object;
        }
        default: return va_deveziru::testing::random_scalar<ordered_cell>(random, kind, texts);
    }
}

// Writes `value`'s events to `writer`, as the page reader hands them on,
// and their JSON text to `text`; now and then an object names some of its
// members again (its first and a `display_name` too), once or more, as a
// server might, with another value. False when the writer refused a key.
template <class Writer>
bool cell_events(const ordered_cell& value, Writer& writer, std::string& text, std::mt19937& random) {
    switch (value.type()) {
        case ordered_cell::value_t::object:
        case ordered_cell::value_t::array: {
            const bool object = value.is_object();
            writer.start_container(object);
            text += object ? '{' : '[';
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (it != value.begin()) text += ',';
                if (object) {
                    text += ordered_cell(it.key()).dump() + ':';
                    if (!writer.key(it.key(), cv_core::json::is_plain(it.key()))) return false;
                }
                if (!cell_events(*it, writer, text, random)) return false;
            }
            for (std::size_t n = object && !value.empty() && random() % 3 == 0 ? 1 + random() % 4 : 0; n != 0; --n) {
                auto again = value.begin();
                if (random() % 4 != 0) std::advance(again, static_cast<std::ptrdiff_t>(random() % value.size()));
                text += ',' + ordered_cell(again.key()).dump() + ':';
                if (!writer.key(again.key(), cv_core::json::is_plain(again.key()))) return false;
                if (!cell_events(cell_random(random, 1), writer, text, random)) return false;
            }
            writer.end_container();
            text += object ? '}' : ']';
            return true;
        }
        case ordered_cell::value_t::string: {
            const std::string& string = value.get_ref<const std::string&>();
            writer.text(string, cv_core::json::is_plain(string));
            break;
        }
        case ordered_cell::value_t::boolean: writer.boolean(value.get<bool>()); break;
        case ordered_cell::value_t::number_integer: writer.number(value.get<std::int64_t>()); break;
        case ordered_cell::value_t::number_unsigned: writer.number(value.get<std::uint64_t>()); break;
        case ordered_cell::value_t::number_float: writer.number(value.get<double>()); break;
        default: writer.null(); break;
    }
    text += value.dump();
    return true;
}

// Hands the events to several writers, each writing its own cell.
struct EachWriter {
    std::vector<output::CellWriter>& writers;

    void start_container(bool object) {
        for (auto& w : writers) w.start_container(object);
    }
    void end_container() {
        for (auto& w : writers) w.end_container();
    }
    bool key(std::string_view name, bool plain) {
        bool taken = true;
        for (auto& w : writers) taken = w.key(name, plain) && taken;
        return taken;
    }
    void text(std::string_view value, bool plain) {
        for (auto& w : writers) w.text(value, plain);
    }
    void null() {
        for (auto& w : writers) w.null();
    }
    template <class Value>
    void boolean(Value value) {
        for (auto& w : writers) w.boolean(value);
    }
    template <class Value>
    void number(Value value) {
        for (auto& w : writers) w.number(value);
    }
};

}  // namespace

// The cell written from a value's events is the cell of the value they read
// as, whatever order its members came in, a `display_name` and members
// named twice included, however little of an object's text is held aside
// at a time to put its members in order.
TEST(CellWriter, WritesTheCellOfTheValueTheEventsReadAs) {
    const std::size_t pieces[] = {std::size_t{1} << 20, 1, 24};
    std::vector<output::CellWriter> writers(std::begin(pieces), std::end(pieces));
    EachWriter each{writers};
    std::vector<std::string> cells(writers.size());
    for (unsigned seed = 1; seed <= 3000; ++seed) {
        std::mt19937 random(seed);
        const ordered_cell value = cell_random(random, 3);
        for (std::size_t w = 0; w < writers.size(); ++w) {
            cells[w].assign("x");
            writers[w].start(cells[w]);
        }
        std::string text;
        ASSERT_TRUE(cell_events(value, each, text, random)) << text;
        const std::string expected = "x" + output::value_text(json::parse(text));
        for (std::size_t w = 0; w < writers.size(); ++w)
            EXPECT_EQ(cells[w], expected) << "pieces of " << pieces[w] << " bytes: " << text;
    }
}
