// The canonical text of values written from their JSON text, and the lines
// of explain entries written as their replies are read, held to the
// canonical writer and the explain text over the values built whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/record_views.hpp"
#include "../support/same_text.hpp"
#include "cv-spec/canonical.hpp"
#include "va-deveziru/cmds/journey.hpp"
#include "va-deveziru/cmds/lists.hpp"
#include "va-deveziru/output/writer.hpp"
#include "va-deveziru/views/preview.hpp"

namespace va_deveziru {
namespace {

using nlohmann::json;

// JSON texts drawn at random, of every kind and shape the canonical writer
// treats apart: numbers of every form (past 64 bits, "-0", exponents),
// texts with escapes, controls, surrogate pairs, line feeds and apostrophes,
// objects with the keys a reference is written by, members named twice (one
// naming with escapes), empty lists and objects, nesting deep, blanks
// between the tokens.
class CanonicalSource {
public:
    explicit CanonicalSource(unsigned seed) : random_(seed) {}

    std::string value(int depth) {
        const std::size_t kind = pick(depth > 0 ? 10 : 5);
        if (kind >= 7) return object(depth);
        if (kind >= 5) return array(depth);
        return scalar();
    }

    // A list of `count` values of every kind, each shallow.
    std::string long_list(std::size_t count) {
        std::string out = "[";
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) out += ',';
            out += pick(3) == 0 ? value(1) : scalar();
        }
        return out + "]";
    }

    // A value nested `depth` deep, a list or an object at each level.
    std::string deep(int depth) {
        std::string inner = scalar();
        for (int i = 0; i < depth; ++i)
            inner = pick(2) == 0 ? "[" + inner + "," + scalar() + "]" : "{" + name() + ":" + inner + "}";
        return inner;
    }

    std::string text(std::size_t pieces) {
        static const char* const parts[] = {"a",       "plain text", "\xc3\xa9", R"(\u00e9)", R"(\n)",     R"(\t)",
                                            R"(\r)",   R"(\\)",      R"(\")",    R"(\u0000)", R"(\u001b)", R"(\u007f)",
                                            R"(\u0085)", R"(\ud83d\ude00)", "\xf0\x9f\x98\x80", "'", "'''", R"(\/)",
                                            R"(\b)",   R"(\f)",      " ",        "\xe2\x82\xac", R"(\u2028)"};
        std::string out = "\"";
        for (std::size_t i = 0; i < pieces; ++i) out += parts[pick(std::size(parts))];
        return out + "\"";
    }

private:
    std::size_t pick(std::size_t n) { return static_cast<std::size_t>(random_() % n); }

    std::string blank() {
        static const char* const blanks[] = {"", "", "", " ", "\n", "\t ", "\r\n  "};
        return blanks[pick(std::size(blanks))];
    }

    std::string scalar() {
        static const char* const numbers[] = {
            "0", "-0", "1", "-1", "7", "123456789012345678", "-123456789012345678", "1234567890123456789",
            "-1234567890123456789", "9999999999999999999", "18446744073709551615", "18446744073709551616",
            "-9223372036854775808", "-9223372036854775809", "123456789012345678901234567890", "1.0", "1.5", "-0.0",
            "0.1", "1e2", "1E2", "1e-5", "2.5e-7", "1e16", "9999999999999998", "1e300", "-1.5e+10", "0.0001",
            "5e-324", "1.7976931348623157e308", "3.141592653589793", "100000000000000000000.0", "0.00001"};
        switch (pick(6)) {
            case 0: return numbers[pick(std::size(numbers))];
            case 1: return pick(2) == 0 ? "true" : "false";
            case 2: return "null";
            default: return text(pick(6));
        }
    }

    std::string name() {
        static const char* const names[] = {R"("param")", R"("each")", R"("format")", R"("targets")", R"("where")",
                                            R"("a")",     R"("\u0061")", R"("b")",    R"("A")",       R"("z")",
                                            R"("a b")",   R"("\u00e9")", "\"\xc3\xa9\"", R"("")",     R"("\n")",
                                            R"("k1")",    R"("k-2_x")", R"("1")",     R"("\u0000")"};
        return names[pick(std::size(names))];
    }

    std::string object(int depth) {
        std::string out = "{" + blank();
        const std::size_t members = pick(6);
        for (std::size_t i = 0; i < members; ++i) {
            if (i > 0) out += "," + blank();
            out += name() + blank() + ":" + blank();
            out += pick(5) == 0 ? text(2) : value(depth - 1);
            out += blank();
        }
        return out + "}";
    }

    std::string array(int depth) {
        std::string out = "[" + blank();
        const std::size_t elements = pick(6);
        for (std::size_t i = 0; i < elements; ++i) {
            if (i > 0) out += "," + blank();
            out += value(depth - 1) + blank();
        }
        return out + "]";
    }

    std::mt19937 random_;
};

// What `write_canonical` writes of `text`, its parts checked to end after a
// printable ASCII character but the last.
std::string canonical_of(api::ListPageReader& reader, std::string_view text) {
    std::string out;
    bool cut_inside = false;
    preview::write_canonical(reader, text, [&](std::string_view part) {
        if (!out.empty() && !(out.back() >= 0x20 && out.back() < 0x7F)) cut_inside = true;
        out.append(part);
    });
    EXPECT_FALSE(cut_inside) << "a part ends inside a character or a line break";
    return out;
}

TEST(CanonicalText, WritesWhatTheWriterWritesOfTheValueBuilt) {
    api::ListPageReader reader;
    for (unsigned seed = 1; seed <= 3000; ++seed) {
        CanonicalSource source(seed);
        std::string text = source.value(static_cast<int>(seed % 6));
        if (seed % 97 == 0) text = source.deep(100 + static_cast<int>(seed % 20));
        if (seed % 499 == 0) text = source.long_list(200000);
        if (seed % 701 == 0) text = source.text(400000);
        SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + text.substr(0, 400));
        const std::string expected = cv_spec::canonical::write_value(json::parse(text));
        ASSERT_TRUE(cv_test::same_text(canonical_of(reader, text), expected));
    }
}

// Explain replies drawn at random: entries and sources of every shape (no
// object, members missing, of other types or named twice), values as
// `CanonicalSource` draws them, target sets with other values among them.
class ExplainReplies {
public:
    explicit ExplainReplies(unsigned seed) : random_(seed), values_(seed) {}

    std::string reply() {
        std::string out = R"({"x":1,"entries":[)";
        const std::size_t entries = pick(5);
        for (std::size_t i = 0; i < entries; ++i) out += (i > 0 ? "," : "") + entry();
        out += "]";
        if (pick(8) == 0) out += R"(,"entries":)" + (pick(2) == 0 ? std::string("[]") : entry());
        return out + "}";
    }

private:
    std::size_t pick(std::size_t n) { return static_cast<std::size_t>(random_() % n); }

    // Members of an object in random order, now and then one left out or
    // named twice.
    std::string object(std::vector<std::pair<std::string, std::string>> members) {
        std::shuffle(members.begin(), members.end(), random_);
        std::string out = "{";
        bool first = true;
        for (const auto& [name, value] : members) {
            if (pick(6) == 0) continue;
            if (pick(8) == 0) out += std::string(first ? "" : ",") + "\"" + name + "\":" + values_.value(1), first = false;
            out += std::string(first ? "" : ",") + "\"" + name + "\":" + value;
            first = false;
        }
        return out + "}";
    }

    std::string maybe_value() {
        switch (pick(6)) {
            case 0: return "null";
            case 1: return pick(150) == 0 ? values_.long_list(200000) : values_.value(1);
            default: return values_.value(static_cast<int>(pick(4)));
        }
    }

    std::string text_or_other() { return pick(5) == 0 ? values_.value(1) : values_.text(pick(4)); }

    std::string source() {
        if (pick(8) == 0) return values_.value(1);
        std::string target_sets = "[";
        for (std::size_t n = pick(5), i = 0; i < n; ++i)
            target_sets += (i > 0 ? "," : "") + (pick(4) == 0 ? values_.value(1) : values_.text(pick(3)));
        target_sets += "]";
        static const char* const directives[] = {R"("set")", R"("absent")", R"("append")", R"("remove")", "7",
                                                 R"("a\u001bb")"};
        static const char* const precedences[] = {"0",   "400", "-3", "1.5", "18446744073709551615",
                                                  "\"2\"", "9223372036854775807", "null"};
        return object({{"file", text_or_other()},
                       {"template_file", text_or_other()},
                       {"use", text_or_other()},
                       {"target_sets", pick(6) == 0 ? values_.value(1) : target_sets},
                       {"precedence", precedences[pick(std::size(precedences))]},
                       {"directive", directives[pick(std::size(directives))]},
                       {"value", maybe_value()}});
    }

    std::string entry() {
        if (pick(10) == 0) return values_.value(1);
        std::string overridden = "[";
        for (std::size_t n = pick(4), i = 0; i < n; ++i) overridden += (i > 0 ? "," : "") + source();
        overridden += "]";
        return object({{"path", text_or_other()},
                       {"value", maybe_value()},
                       {"winner", pick(5) == 0 ? "null" : source()},
                       {"overridden", pick(6) == 0 ? values_.value(1) : overridden},
                       {"x", values_.value(1)}});
    }

    std::mt19937 random_;
    CanonicalSource values_;
};

// What the explain view writes of `record`'s entries read from `lists`.
std::string explained(const render::RecordLists& lists) {
    io::StringWriter out, err;
    output::TextOut text(output::Streams{out, err, false});
    render::explain_view.show(text, json(), lists);
    text.finish();
    return out.str();
}

TEST(CanonicalText, ExplainedEntriesReadAsTheEntriesBuiltWhole) {
    for (unsigned seed = 1; seed <= 250; ++seed) {
        const std::string reply = ExplainReplies(seed).reply();
        SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + reply.substr(0, 600));
        const json whole = json::parse(reply);
        io::StringWriter out, err;
        cv_test::explain_view_whole(output::Streams{out, err, false}, whole);
        ASSERT_TRUE(cv_test::same_text(explained(cmds::ReplyLists(reply)), out.str()));
        ASSERT_TRUE(cv_test::same_text(explained(render::ValueLists(whole)), out.str()));
    }
}

// A writer that keeps what it is handed and the size of the largest write.
class LargestWrite final : public io::Writer {
public:
    void write_all(std::string_view text) override {
        text_.append(text);
        largest_ = std::max(largest_, text.size());
    }
    const std::string& text() const { return text_; }
    std::size_t largest() const { return largest_; }

private:
    std::string text_;
    std::size_t largest_ = 0;
};

// A view's text of a reply holding lists of megabytes (an explained value,
// a source's value and target sets, a try's steps) goes out as it is
// written, a part of about a mebibyte at a time, never gathered whole; it
// reads as the text of the reply read whole. Each text is far longer than
// two parts.
TEST(CanonicalText, LongRepliesGoOutAPartAtATime) {
    std::string ones = "[1";
    while (ones.size() < (std::size_t{3} << 20)) ones += ",1";
    ones += "]";
    std::string names = R"(["a")";
    while (names.size() < (std::size_t{3} << 20)) names += R"(,"target-set-\u00e9-name",7,"target-set-name")";
    names += "]";
    std::string steps = R"([{"name":"s","result":"passed"})";
    while (steps.size() < (std::size_t{4} << 20)) steps += R"(,{"name":"s","result":"failed","line":2})";
    steps += "]";
    using Text = std::function<void(output::TextOut&, const std::string& reply)>;
    using Whole = std::function<std::string(const std::string& reply)>;
    const auto explain_whole = [](const std::string& reply) {
        io::StringWriter out, err;
        cv_test::explain_view_whole(output::Streams{out, err, false}, json::parse(reply));
        return out.str();
    };
    const Text explain = [](output::TextOut& out, const std::string& reply) {
        render::explain_view.show(out, json(), cmds::ReplyLists(reply));
    };
    const struct {
        std::string reply;
        Text text;
        Whole whole;
    } cases[] = {
        {R"({"entries":[{"path":"a","value":)" + ones + "}]}", explain, explain_whole},
        {R"({"entries":[{"path":"a","winner":{"file":"f","value":{"b":)" + ones + "}}}]}", explain, explain_whole},
        {R"({"entries":[{"path":"a","overridden":[{"file":"f","template_file":"t","use":"u","target_sets":)" +
             names + "}]}]}",
         explain, explain_whole},
        {R"({"result":"failed","steps":)" + steps + "}",
         [](output::TextOut& out, const std::string& reply) {
             cmds::journey::print_try(out, json::parse(reply), cmds::ReplyLists(reply));
         },
         [](const std::string& reply) { return cv_test::try_whole::print_try(json::parse(reply)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.substr(0, 200));
        LargestWrite out, err;
        output::TextOut text(output::Streams{out, err, false});
        c.text(text, c.reply);
        text.finish();
        EXPECT_TRUE(cv_test::same_text(out.text(), c.whole(c.reply)));
        // A part, and what the last piece added to it brought.
        EXPECT_LT(out.largest(), (std::size_t{2} << 20) + (std::size_t{64} << 10));
    }
}

}  // namespace
}  // namespace va_deveziru

namespace va_deveziru {
namespace {

// How deep a list nests is told from its text, lists and objects apart,
// brackets and braces within texts (escaped quotes among them) not counted,
// alike for a reply read from its text and for a record built whole.
TEST(NestsDeeper, CountsTheListsAndObjectsOpenOutsideTexts) {
    struct Case {
        const char* list;
        int objects;  // the deepest object, the list itself one deep (0: none)
        int lists;    // the deepest list
    };
    const Case cases[] = {
        {R"([])", 0, 1},
        {R"([1,"[{",{"a":"]}\"[["}])", 2, 1},
        {R"([1,[],{}])", 2, 2},
        {R"([{"a":{}}])", 3, 1},
        {R"([{"level":{"Error":null},"code":"x"}])", 3, 1},
        {R"([[1],{"a":[]}])", 2, 3},
        {R"([["\\",[["\""]]]])", 0, 4},
    };
    static constexpr std::array<std::string_view, 1> list_at{"list"};
    for (const Case& c : cases) {
        const std::string body = std::string(R"({"list":)") + c.list + "}";
        const cmds::ReplyLists reply(body);
        const json whole = json::parse(body);
        const render::ValueLists built(whole);
        for (int objects = 0; objects <= 4; ++objects) {
            for (int lists = 1; lists <= 5; ++lists) {
                const bool deeper = c.objects > objects || c.lists > lists;
                EXPECT_EQ(render::nests_deeper(reply, list_at, objects, lists), deeper) << c.list << " " << objects << " " << lists;
                EXPECT_EQ(render::nests_deeper(built, list_at, objects, lists), deeper) << c.list << " " << objects << " " << lists;
            }
        }
    }
    static constexpr std::array<std::string_view, 1> none_at{"none"};
    EXPECT_FALSE(render::nests_deeper(cmds::ReplyLists(R"({"list":[]})"), none_at, 0, 0));
}

}  // namespace
}  // namespace va_deveziru
