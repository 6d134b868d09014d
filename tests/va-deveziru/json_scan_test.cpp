#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cv-core/json.hpp"
#include "va-deveziru/json_scan.hpp"

namespace {

using va_deveziru::json_scan::Refusal;
using va_deveziru::json_scan::Scanned;
using va_deveziru::json_scan::Scanner;

// Every event as a line, numbers with their type and every bit of a double.
struct ScanEvents {
    std::vector<std::string> lines;
    // Set when a text handed over as plain needs an escape after all.
    bool wrongly_plain = false;

    bool add(std::string line) {
        lines.push_back(std::move(line));
        return true;
    }
    static std::string bits(double value) {
        char text[40];
        std::snprintf(text, sizeof text, "%a", value);
        return text;
    }
    bool null() { return add("null"); }
    bool boolean(bool value) { return add(value ? "true" : "false"); }
    bool number_integer(std::int64_t value) { return add("i" + std::to_string(value)); }
    bool number_unsigned(std::uint64_t value) { return add("u" + std::to_string(value)); }
    bool number_float(double value) { return add("f" + bits(value)); }
    bool text(std::string_view value, bool plain) {
        wrongly_plain = wrongly_plain || (plain && !cv_core::json::is_plain(value));
        return add("s" + std::string(value));
    }
    bool key_text(std::string_view value, bool plain) {
        wrongly_plain = wrongly_plain || (plain && !cv_core::json::is_plain(value));
        return add("k" + std::string(value));
    }
    bool start_object() { return add("{"); }
    bool end_object() { return add("}"); }
    bool start_array() { return add("["); }
    bool end_array() { return add("]"); }
};

// nlohmann-json's events, written as ScanEvents writes them.
struct ParserEvents {
    ScanEvents events;
    bool null() { return events.null(); }
    bool boolean(bool value) { return events.boolean(value); }
    bool number_integer(std::int64_t value) { return events.number_integer(value); }
    bool number_unsigned(std::uint64_t value) { return events.number_unsigned(value); }
    bool number_float(double value, const std::string&) { return events.number_float(value); }
    bool string(std::string& value) { return events.add("s" + value); }
    bool binary(nlohmann::json::binary_t&) { return false; }
    bool key(std::string& value) { return events.add("k" + value); }
    bool start_object(std::size_t) { return events.start_object(); }
    bool end_object() { return events.end_object(); }
    bool start_array(std::size_t) { return events.start_array(); }
    bool end_array() { return events.end_array(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) {
        error = e.what();
        return false;
    }
    // Its message where it refused the text.
    std::string error;
};

struct Reading {
    Scanned scanned;
    ScanEvents events;
    Refusal refusal = Refusal::form;
    std::string refused_text;
};

// The scanner refused `text` for what follows a whole value: all of it,
// from the first byte that is no blank.
void expect_refused_after_value(const Reading& reading, const std::string& text) {
    ASSERT_EQ(reading.scanned, Scanned::refused) << text;
    EXPECT_EQ(reading.refusal, Refusal::extra) << text;
    const std::string& extra = reading.refused_text;
    ASSERT_TRUE(!extra.empty() && text.ends_with(extra)) << text;
    EXPECT_TRUE(nlohmann::json::accept(std::string_view(text).substr(0, text.size() - extra.size()))) << text;
    EXPECT_EQ(std::string_view(" \t\r\n").find(extra.front()), std::string_view::npos) << text;
}

// The scanner's refusal of a text matches nlohmann-json's, `error`: the
// same first fault, data after a whole value, a number past a double's
// range (that parser's "number overflow", which quotes it) or a lone
// surrogate, or else the text's form.
void expect_refused_alike(const Reading& reading, const std::string& error, const std::string& text) {
    ASSERT_EQ(reading.scanned, Scanned::refused) << text;
    if (error.ends_with("expected end of input")) {
        expect_refused_after_value(reading, text);
    } else if (error.find("number overflow") != std::string::npos) {
        EXPECT_EQ(reading.refusal, Refusal::number) << text << "\n" << error;
        EXPECT_NE(error.find("'" + reading.refused_text + "'"), std::string::npos) << text << "\n" << error;
    } else if (error.find("surrogate") != std::string::npos) {
        EXPECT_EQ(reading.refusal, Refusal::surrogate) << text << "\n" << error;
        EXPECT_TRUE(reading.refused_text.size() == 6 && reading.refused_text.starts_with("\\u")) << text;
    } else {
        EXPECT_EQ(reading.refusal, Refusal::form) << text << "\n" << error;
        EXPECT_EQ(reading.refused_text, "") << text;
    }
}

// Read from a buffer of the text's size alone: a read past its end is an
// error of the sanitizers' build.
Reading scan(std::string_view text) {
    static Scanner scanner;
    const std::unique_ptr<char[]> exact(new char[text.size()]);
    std::copy(text.begin(), text.end(), exact.get());
    Reading reading;
    reading.scanned = scanner.scan({exact.get(), text.size()}, reading.events);
    reading.refusal = scanner.refusal();
    reading.refused_text = scanner.refused_text();
    return reading;
}

// A text nlohmann-json reads, the scanner reads too, event for event; one
// that nlohmann-json refuses, the scanner refuses for the same fault. No
// page, then, is for nlohmann-json to read in its place. That parser ends
// its input at a NUL byte: a value followed by one, which it reads, the
// scanner refuses for the data after the value.
void expect_as_parser_reads(const std::string& text) {
    const Reading reading = scan(text);
    ParserEvents parser;
    const bool parsed = nlohmann::json::sax_parse(text, &parser);
    EXPECT_FALSE(reading.events.wrongly_plain) << text;
    if (!parsed) {
        expect_refused_alike(reading, parser.error, text);
        return;
    }
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
        expect_refused_after_value(reading, text);
        EXPECT_EQ(reading.refused_text.size(), text.size() - nul) << text;
        return;
    }
    ASSERT_EQ(reading.scanned, Scanned::done) << text;
    EXPECT_EQ(reading.events.lines, parser.events.lines) << text;
}

// Texts at the edges where two readers part: numbers, escapes, surrogates,
// UTF-8, literals, structure, keys named twice.
const std::vector<std::string> edge_values{
    "0", "-0", "7", "-7", "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
    "18446744073709551615", "18446744073709551616", "9999999999999999999", "-9999999999999999999",
    "10000000000000000000", "123456789012345678901234567890", "0.0", "-0.0", "0e0", "-0E-0", "1.0", "-2.5", "1e2",
    "1E+2", "1e-2", "2.2250738585072014e-308", "2.2250738585072011e-308", "4.9e-324", "1e-400", "-1e-400", "1e308",
    "1.7976931348623157e308", "1.7976931348623159e308", "1e309", "-1e400", "0.1", "3.141592653589793238462643383279",
    "9.3e18", "1.8446744073709552e19", "100000000000000000000.0", "0.30000000000000004", "5e-324",
    "01", "-01", "1.", ".5", "+1", "-", "1e", "1e+", "1.e3", "0x1", "- 1", "1.5e3.2", "NaN", "Infinity", "-Infinity",
    "true", "false", "null", "tru", "nul", "fals", "True", "nulll",
    R"("")", R"("a\"b\\c\/\b\f\n\r\t")", R"("\u0000x")", R"("\u00e9\u20ac")", R"("\u007f\u0080\u009b")",
    R"("\ud83d\ude00")", R"("\uD83D\uDE00")", R"("\ud83d")", R"("\ude00")", R"("\ude00\ud83d")", R"("\ud83dx")",
    R"("\ud83d\u0041")", R"("\ud83d\\ude00")", R"("\\ud800")", R"("\uDBFF\uDFFF")", R"("\uZZZZ")", R"("\u12")",
    R"("\x")", R"("\)", "\"é€😀\"", "\"\x7f\"", "\"\xc2\x9b\"", "\"\xff\"", "\"\xc3\"", "\"\xc3(\"",
    "\"\xed\xa0\x80\"", "\"\xed\x9f\xbf\"", "\"\xc0\xaf\"", "\"\xe0\x80\xaf\"", "\"\xe0\xa0\x80\"",
    "\"\xf0\x8f\xbf\xbf\"", "\"\xf0\x90\x80\x80\"", "\"\xf4\x8f\xbf\xbf\"", "\"\xf4\x90\x80\x80\"", "\"\xf5\x80\x80\x80\"",
    "\"a\tb\"", "\"a\nb\"", "\"\x01\"", "\"\x1f\"", "\"unterminated", "\"a long text of plain characters, " "\"",
    "\"a text longer than eight bytes with an \xc3\xa9 and a \\n past them\"",
    "[]", "{}", "[1,]", "[,1]", "[1 2]", "{\"a\"}", "{\"a\" :1}", "{\"a\"\n:\t1 }", "{\"a\" , 1}", "{\"a\":}", "{\"a\":1,}", "{,}", "{\"a\" 1}", "{1:2}", "[", "]",
    "{\"a\":1,\"a\":[2],\"\":{\"\":null}}", "[[],[[]],{},{\"a\":{}}]", " \t\r\n[1]\n ", "[1]x", "[1] [2]", "",
    " ", "\xef\xbb\xbf[1]", "[1]\x0b", "\x0c[1]", std::string("[1]\0x", 5), std::string("{} \0", 4),
    std::string("1\0", 2), std::string("\"a\0\"", 4), std::string("\0[1]", 4), "[1] 1e999", "1 2",
};

TEST(JsonScan, ReadsWhatTheParserReadsAlikeOrRefuses) {
    for (const std::string& value : edge_values) {
        expect_as_parser_reads(value);
        expect_as_parser_reads(R"({"items":[)" + value + R"(,{"v":)" + value + R"(}],"v":)" + value + "}");
        expect_as_parser_reads("[" + value);
        // Cut anywhere, as a short read would leave it.
        for (std::size_t cut = 0; cut < value.size(); ++cut) expect_as_parser_reads(value.substr(0, cut));
    }
    // Deeply nested, far past any bound of the page reader.
    expect_as_parser_reads(std::string(100000, '[') + std::string(100000, ']'));
    expect_as_parser_reads(std::string(100000, '['));
}

// Arrays and objects nested within one another, past the room the scanner
// first makes for those open, each with a value after the one nested: each
// closes as what it opened as, read by a scanner that grows its room as it
// reads (a text read before made it no larger).
TEST(JsonScan, ClosesWhatOpenedDeepInAFreshScanner) {
    for (const std::size_t depth : {63, 64, 65, 200, 1000}) {
        std::string text = "0";
        for (std::size_t i = 0; i < depth; ++i) {
            text = i % 3 == 0 ? "{\"k\":" + text + ",\"n\":" + std::to_string(i) + "}"
                   : i % 3 == 1 ? "[" + text + "," + std::to_string(i) + "]"
                                : "{\"a\":[" + text + "],\"b\":{}}";
        }
        Scanner scanner;
        ScanEvents events;
        ASSERT_EQ(scanner.scan(text, events), Scanned::done) << depth;
        ParserEvents parser;
        ASSERT_TRUE(nlohmann::json::sax_parse(text, &parser)) << depth;
        EXPECT_EQ(events.lines, parser.events.lines) << depth;
    }
}

// A text is read a block of bytes at a time: its end, an escape, a byte past
// ASCII or a control read alike wherever they fall in a block, and at the
// end of the page, where less than a block is left.
TEST(JsonScan, ReadsTextsWhereverTheirBytesFallInABlock) {
    const std::vector<std::string> specials{"", "\\n", "\\u00e9", "\xc3\xa9", "\x7f", "\x01", "\"", "\xc3"};
    for (const std::string& special : specials) {
        for (std::size_t before = 0; before <= 34; ++before) {
            const std::string text = "\"" + std::string(before, 'a') + special + "bc\"";
            for (const std::string& page : {text, "[" + text + "," + text + "]", "{" + text + ":" + text + "}"}) {
                expect_as_parser_reads(page);
                // None of these is where the two readers part: a text the
                // parser reads, the scanner reads itself.
                if (nlohmann::json::accept(page)) {
                    EXPECT_EQ(scan(page).scanned, Scanned::done) << page;
                }
            }
        }
    }
}

// A value read without its events is read as the general reading reads it,
// the page's values nested at most `depth` deep; and a page nlohmann-json
// refuses is not read to its end.
void expect_skipped_as_read(const std::string& page, std::size_t depth = 64);

// A text's plain run is passed sixteen bytes at a time: texts of every
// length up to 80, a byte that ends a plain run at every place in those
// about the ends of the steps (at a few in the rest),
// read alike as values and as keys, skipped, with the whole step within the
// page and not, and cut short anywhere.
TEST(JsonScan, ReadsTextsOfEveryLengthAroundTheSteps) {
    const std::vector<std::string> specials{"",     "\\\"",         "\\\\",         "\\n",  "\\u00e9", "\\ud83d\\ude00",
                                            "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\x7f", "\x01",    "\x1f",
                                            "\"",   "\\",           "\xc3",         "\xff"};
    const std::string after = R"(,"after":")" + std::string(40, 'z') + R"("})";
    for (const std::string& special : specials) {
        for (std::size_t length = 0; length <= 80; ++length) {
            // Every place in the texts about the ends of the steps, a few
            // in the rest.
            const bool edge = (length + 1) % 16 <= 2;
            const std::size_t step = edge ? 1 : std::max<std::size_t>(length / 2 - 1, 1);
            for (std::size_t at = 0; at <= length; at += at + 1 >= length ? 1 : step) {
                const std::string text = "\"" + std::string(at, 'a') + special + std::string(length - at, 'b') + "\"";
                const std::string page = R"({"k":[)" + text + "," + text + "]," + text + ":" + text + after;
                for (const std::string& read : {"[" + text + "]", page}) {
                    expect_as_parser_reads(read);
                    if (nlohmann::json::accept(read)) {
                        EXPECT_EQ(scan(read).scanned, Scanned::done) << read;
                    }
                }
                expect_skipped_as_read(page);
                if (edge && length < 40 && (at == 0 || at == length)) {
                    for (std::size_t cut = 0; cut < page.size(); ++cut) expect_as_parser_reads(page.substr(0, cut));
                }
            }
        }
    }
}

// What the scanner must not refuse, lest every page go the slow way.
TEST(JsonScan, ReadsCommonPagesItself) {
    const std::vector<std::string> texts{
        R"({"items":[{"id":"h-1","labels":{"env":"prod"},"n":-12,"r":2.5,"ok":true,"x":null}],"next_cursor":"p1"})",
        R"({"items":[],"next_cursor":null,"total":0})",
        "{\"items\":[\"caf\xc3\xa9 \\\"quoted\\\" \\u00e9\\ud83d\\ude00\",-0,1e-7,18446744073709551615]}",
        // Indented, spaces around the colons.
        "{\n  \"items\" : [\n    {\"id\"\t:\"h-1\" , \"n\": 1}\n  ],\r\n  \"next_cursor\"  :null\n}\n",
    };
    for (const std::string& text : texts) {
        const Reading reading = scan(text);
        EXPECT_EQ(reading.scanned, Scanned::done) << text;
        expect_as_parser_reads(text);
    }
}

// Integers of every length up to past 64 bits, before every byte that may
// or may not end them (those next to the digits in ASCII, those JSON allows
// after a number, none), at the page's end or not, read as the parser reads
// them. One within 64 bits in a text the parser reads, the scanner reads
// itself.
TEST(JsonScan, ReadsIntegersOfEveryLengthBeforeAnyByte) {
    const std::vector<std::string> after{"", ",", "]", " ", "\n", ".5", "e2", "E-1", "/", ":", "0", "9", "x", "\"", "-"};
    for (std::size_t length = 1; length <= 21; ++length) {
        std::string digits;
        for (std::size_t i = 0; i < length; ++i) digits += static_cast<char>('1' + (i * 7 + length) % 9);
        for (const std::string& next : after) {
            for (const std::string& number : {digits, "-" + digits, "0" + digits.substr(1)}) {
                for (const std::string& page : {"[" + number + next + "]", "[" + number + next, number + next,
                                                 "[" + number + next + "]" + std::string(10, ' ')}) {
                    expect_as_parser_reads(page);
                    if (length <= 18 && nlohmann::json::accept(page)) {
                        EXPECT_EQ(scan(page).scanned, Scanned::done) << page;
                    }
                }
            }
        }
    }
}

// A text the scanner reads exactly when nlohmann-json reads it, event for
// event: what it refuses is no JSON, so no caller need build a document to
// find out.
void expect_read_iff_parser_reads(const std::string& text) {
    const Reading reading = scan(text);
    ParserEvents parser;
    const bool parsed = nlohmann::json::sax_parse(text, &parser);
    if (!parsed) {
        expect_refused_alike(reading, parser.error, text);
        return;
    }
    // Where that parser took a NUL for the end (see `expect_as_parser_reads`).
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
        expect_refused_after_value(reading, text);
        EXPECT_EQ(reading.refused_text.size(), text.size() - nul) << text;
        return;
    }
    ASSERT_EQ(reading.scanned, Scanned::done) << text;
    EXPECT_EQ(reading.events.lines, parser.events.lines) << text;
}

// Numbers the fast conversion leaves to the exact one: integers of 19 to
// 400 digits, signed or not; doubles at, near and past the ends of the
// double range, subnormals among them; each alone, in a list, as a member,
// before any byte that may end it, and cut anywhere.
TEST(JsonScan, ReadsRareNumbersAsTheParserDoes) {
    std::mt19937 random(78);
    const auto digits = [&](std::size_t length) {
        std::string out(1, static_cast<char>('1' + random() % 9));
        while (out.size() < length) out += static_cast<char>('0' + random() % 10);
        return out;
    };
    std::vector<std::string> numbers{
        "18446744073709551616", "-9223372036854775809", "99999999999999999999", "-99999999999999999999",
        "100000000000000000000", "18446744073709551615" + std::string(300, '0'), "1" + std::string(308, '0'),
        "1" + std::string(309, '0'), "-1" + std::string(309, '0'), "17976931348623158" + std::string(292, '0'),
        "17976931348623159" + std::string(292, '0'), "4.9e-324", "5e-324", "2e-324", "3e-324", "2.4703282292062327e-324",
        "2.4703282292062328e-324", "1e-323", "2.2250738585072011e-308", "2.2250738585072009e-308", "1e-310",
        "-1e-310", "1e-400", "-1e-400", "0.0000000000000000000001e-320", "1e308", "1.7976931348623157e308",
        "1.7976931348623158e308", "1.7976931348623159e308", "1e309", "-1e309", "1e400", "1E+400", "-1e400",
        "0e400", "-0e400", "123456789012345678901234567890e-30", "1" + std::string(400, '0') + "e-400",
        "0." + std::string(330, '0') + "1", "1.5e-99999999999999999999", "1.5e+99999999999999999999",
    };
    for (std::size_t length = 19; length <= 400; length += length < 40 ? 1 : 37) {
        for (const std::string sign : {"", "-"}) {
            numbers.push_back(sign + digits(length));
            numbers.push_back(sign + digits(length) + "." + digits(3));
            numbers.push_back(sign + digits(length) + "e-" + std::to_string(length + 300));
        }
    }
    // Integers just above, at and below the midpoint of two doubles past
    // 64 bits: a conversion through more bits than a double's, or any
    // shortcut, rounds some of them apart.
    for (int n = 0; n < 200; ++n) {
        const int shift = 12 + n % 70;
        const unsigned __int128 mantissa = (std::uint64_t{1} << 52) | (random() & ((std::uint64_t{1} << 52) - 1));
        const unsigned __int128 midpoint = (mantissa << shift) + (static_cast<unsigned __int128>(1) << (shift - 1));
        for (const int offset : {-1, 0, 1}) {
            unsigned __int128 value = midpoint + static_cast<unsigned __int128>(static_cast<__int128>(offset));
            std::string text;
            for (; value != 0; value /= 10) text.insert(text.begin(), static_cast<char>('0' + value % 10));
            numbers.push_back(text);
            numbers.push_back("-" + text);
        }
    }
    for (const int exponent : {-330, -325, -324, -323, -309, -308, -307, 307, 308, 309, 310}) {
        for (const std::string mantissa : {"1", "2.5", "9.99", "4.94065645841246544", "1.79769313486231570"})
            numbers.push_back(mantissa + "e" + std::to_string(exponent));
    }
    for (const std::string& number : numbers) {
        for (const std::string& text : {number, "[" + number + "]", "{\"n\":" + number + ",\"m\":[" + number + ",1]}",
                                        "[" + number + " ]", "[" + number + "x]", "[" + number + ".]"}) {
            expect_read_iff_parser_reads(text);
        }
        for (std::size_t cut = 1; cut < number.size(); ++cut) expect_read_iff_parser_reads("[" + number.substr(0, cut));
    }
}

// A byte-order mark, whole or cut, at the start of a text and anywhere
// else; texts broken by a byte at any place.
TEST(JsonScan, ReadsByteOrderMarksAndBrokenTextsAsTheParserDoes) {
    const std::string mark = "\xef\xbb\xbf";
    const std::vector<std::string> texts{
        R"({"items":[{"a":1,"b":[true,null,"x"]},2.5,-3],"next_cursor":null})", "[1]", "\"t\"", "7", "{}", " [ ] ",
    };
    for (const std::string& text : texts) {
        for (const std::string& marks : {mark, mark.substr(0, 2), mark.substr(0, 1), mark + mark, " " + mark,
                                         std::string("\xef\xbb\xbe"), std::string("\xbb\xbf")}) {
            for (std::size_t at = 0; at <= text.size(); ++at) {
                expect_read_iff_parser_reads(text.substr(0, at) + marks + text.substr(at));
            }
        }
        const std::string marked = mark + text;
        for (std::size_t cut = 0; cut <= marked.size(); ++cut) expect_read_iff_parser_reads(marked.substr(0, cut));
        for (std::size_t at = 0; at < text.size(); ++at) {
            for (const char c : {'x', ',', '}', ']', '"', '\\', '\x01', '\xff'}) {
                std::string broken = text;
                broken[at] = c;
                expect_read_iff_parser_reads(broken);
            }
        }
    }
    for (const std::string& text : edge_values) {
        expect_read_iff_parser_reads(text);
        for (std::size_t cut = 0; cut < text.size(); ++cut) expect_read_iff_parser_reads(text.substr(0, cut));
    }
}

TEST(JsonScan, HandsOverPlainTextsAsPlain) {
    struct Plainness : ScanEvents {
        std::vector<bool> plain;
        bool text(std::string_view value, bool is_plain) {
            plain.push_back(is_plain);
            return ScanEvents::text(value, is_plain);
        }
    };
    Plainness events;
    Scanner scanner;
    ASSERT_EQ(scanner.scan(R"(["plain text, eight bytes or more", "\u0041", "é", "\u007f", "", "a/b"])", events),
              Scanned::done);
    EXPECT_EQ(events.plain, (std::vector<bool>{true, false, false, false, true, true}));
}

// A handler with no use for the values of the outermost object's members:
// read without their events (`text`: each array or object as its text,
// taken when its size is even, read again as its events when odd), nested
// at most `depth` deep. Each text handed over is a line of its own.
struct Skipping : ScanEvents {
    va_deveziru::json_scan::Member mode = va_deveziru::json_scan::Member::unheard;
    std::size_t depth = 0;
    std::size_t open = 0;
    va_deveziru::json_scan::Member member_value(std::size_t& most) {
        if (open != 1) return va_deveziru::json_scan::Member::events;
        most = depth;
        return mode;
    }
    bool member_text(std::string_view text) {
        add("t" + std::string(text));
        return text.size() % 2 == 0;
    }
    void unheard_text(std::string_view text) { add("u" + std::string(text)); }
    bool start_object() { return ++open, ScanEvents::start_object(); }
    bool end_object() { return --open, ScanEvents::end_object(); }
    bool start_array() { return ++open, ScanEvents::start_array(); }
    bool end_array() { return --open, ScanEvents::end_array(); }
};
// The same, its skipped values read the general way, as their events.
struct SkippingAsEvents : Skipping {
    static constexpr bool skips_as_events = true;
};

void expect_skipped_as_read(const std::string& page, std::size_t depth) {
    static Scanner fast;
    static Scanner general;
    // Read from a buffer of the page's size alone, as `scan` reads.
    const std::unique_ptr<char[]> exact(new char[page.size()]);
    std::copy(page.begin(), page.end(), exact.get());
    const std::string_view text(exact.get(), page.size());
    const bool parsed = nlohmann::json::accept(page);
    for (const auto mode : {va_deveziru::json_scan::Member::unheard, va_deveziru::json_scan::Member::text}) {
        Skipping skipping;
        skipping.mode = mode;
        skipping.depth = depth;
        SkippingAsEvents reference;
        reference.mode = mode;
        reference.depth = depth;
        const Scanned read = fast.scan(text, skipping);
        ASSERT_EQ(read, general.scan(text, reference)) << page << " " << depth;
        ASSERT_EQ(skipping.lines, reference.lines) << page << " " << depth;
        if (!parsed) {
            EXPECT_NE(read, Scanned::done) << page;
        }
    }
}

// Values drawn at random as texts, hostile to a reader that skips them:
// nesting past 64 and past the handler's bound, keys named twice, members
// that change kind, the edge values above (numbers past a double's range,
// escapes, bad UTF-8, broken literals), spaces between any two tokens, and
// sizes around the longest text a handler takes.
class SkippedValues {
public:
    explicit SkippedValues(unsigned seed) : random_(seed) {}

    std::string value(int levels) {
        switch (random_() % (levels > 0 ? 9 : 4)) {
            case 0: return edge_values[random_() % edge_values.size()];
            case 1: return valid_leaves[random_() % std::size(valid_leaves)];
            case 2:
                if (random_() % 2 == 0) return text_around_steps();
                return "\"" + std::string(random_() % 40, 'x') + (random_() % 4 == 0 ? "\\n\"" : "\"");
            case 3: return std::to_string(static_cast<int>(random_() % 2000) - 1000) + (random_() % 3 == 0 ? ".25" : "");
            case 4: return nested(random_() % 2 == 0 ? 60 + random_() % 10 : random_() % 5);
            case 5: return sized(500 + random_() % 20);
            case 6: case 7: {
                const bool object = random_() % 2 == 0;
                std::string text(1, object ? '{' : '[');
                const std::size_t count = random_() % 5;
                for (std::size_t i = 0; i < count; ++i) {
                    if (i != 0) text += space() + ",";
                    text += space();
                    if (object) text += "\"" + std::string(1, static_cast<char>('a' + random_() % 3)) + "\"" + space() + ":" + space();
                    text += value(levels - 1);
                }
                return text + space() + (object ? '}' : ']');
            }
            default: return "[" + value(levels - 1) + "," + value(levels - 1) + "]";
        }
    }

    // The value with one byte changed, or cut short.
    std::string broken(std::string text) {
        if (text.empty()) return text;
        const std::size_t at = random_() % text.size();
        if (random_() % 2 == 0) return text.substr(0, at);
        static constexpr char bytes[] = {',', ':', '[', ']', '{', '}', '"', '\\', 'e', '-', '.', ' ', '\x01', '\xff'};
        text[at] = bytes[random_() % std::size(bytes)];
        return text;
    }

private:
    static constexpr const char* valid_leaves[] = {"0", "-1", "12.5", "1e3", "true", "false", "null", "\"\"", "\"a\"",
                                                   "[]", "{}", "\"\\u00e9\"", "\"\xc3\xa9\""};
    // A text of up to 80 bytes, around the steps a text is read in, with an
    // escape, a character past ASCII or a byte no text holds somewhere.
    std::string text_around_steps() {
        static constexpr const char* specials[] = {"\\\"", "\\u00e9", "\xc3\xa9", "\xf0\x9f\x98\x80", "\x7f", "\x01", "\xff", ""};
        const std::size_t length = random_() % 81;
        const std::size_t at = random_() % (length + 1);
        return "\"" + std::string(at, 'x') + specials[random_() % std::size(specials)] + std::string(length - at, 'y') + "\"";
    }
    std::string space() {
        static constexpr const char* spaces[] = {"", "", "", "", " ", "\n\t", "\r "};
        return spaces[random_() % std::size(spaces)];
    }
    std::string nested(std::size_t depth) {
        std::string text = "1";
        for (std::size_t i = 0; i < depth; ++i) text = random_() % 2 == 0 ? "[" + text + "]" : "{\"k\":" + text + "}";
        return text;
    }
    // An array or object of about `size` bytes.
    std::string sized(std::size_t size) {
        const std::string fill(size - 8, 'y');
        switch (random_() % 3) {
            case 0: return "[\"" + fill + "\", 1]";
            case 1: return "{\"k\":\"" + fill + "\"}";
            default: return "{\"" + fill + "\":1}";
        }
    }
    std::mt19937 random_;
};

// A value read without its events is read as the general reading reads it:
// the same end, or the same refusal or stop, its text handed over alike.
TEST(JsonScan, SkipsValuesAsReadingThemDoes) {
    for (unsigned seed = 1; seed <= 3000; ++seed) {
        SkippedValues values(seed);
        std::string page = "{\"a\":" + values.value(4) + ",\"a\":" + values.value(3) + " , \"b\" : [" +
                           values.value(2) + "]\n,\"c\":\"x\"}";
        if (seed % 3 == 0) page = values.broken(page);
        for (const std::size_t depth : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{64},
                                        std::size_t{65}, std::size_t{200}}) {
            expect_skipped_as_read(page, depth);
        }
    }
}

// The values drawn above, whole or broken, read as nlohmann-json reads
// them: keys named twice, nesting past 64, spaces between any two tokens,
// numbers, escapes and UTF-8 at their edges. Every fourth page by a fresh
// scanner, whose room for the open arrays and objects grows as it reads.
TEST(JsonScan, ReadsGeneratedValuesAsTheParserDoes) {
    Scanner kept;
    for (unsigned seed = 1; seed <= 3000; ++seed) {
        SkippedValues values(seed);
        std::string page = "{\"a\":" + values.value(4) + ",\"a\":[" + values.value(3) + "," + values.value(2) +
                           "],\"b\":{\"a\":" + values.value(3) + "}}";
        if (seed % 3 == 0) page = values.broken(page);
        const std::unique_ptr<char[]> exact(new char[page.size()]);
        std::copy(page.begin(), page.end(), exact.get());
        Scanner fresh;
        Scanner& scanner = seed % 4 == 0 ? fresh : kept;
        Reading reading;
        reading.scanned = scanner.scan({exact.get(), page.size()}, reading.events);
        reading.refusal = scanner.refusal();
        reading.refused_text = scanner.refused_text();
        ParserEvents parser;
        const bool parsed = nlohmann::json::sax_parse(page, &parser);
        ASSERT_FALSE(reading.events.wrongly_plain) << page;
        if (!parsed) {
            expect_refused_alike(reading, parser.error, page);
        } else {
            ASSERT_EQ(reading.scanned, Scanned::done) << page;
            ASSERT_EQ(reading.events.lines, parser.events.lines) << page;
        }
    }
}

// A member read without its events within arrays and objects open around
// it, nesting deeper than the room a fresh scanner first makes, so that
// the room grows while it is read: what was open around it closes as what
// it opened as, and the events after it come as nlohmann-json reads them.
TEST(JsonScan, SkipsAMemberThatGrowsTheRoomOfWhatIsOpenAroundIt) {
    // Reads the value of every member named "skip" without its events.
    struct SkipNamed : ScanEvents {
        bool skip = false;
        va_deveziru::json_scan::Member member_value(std::size_t& most) {
            most = 1000;
            return std::exchange(skip, false) ? va_deveziru::json_scan::Member::unheard
                                              : va_deveziru::json_scan::Member::events;
        }
        bool key_text(std::string_view value, bool plain) {
            skip = value == "skip";
            return ScanEvents::key_text(value, plain);
        }
        bool member_text(std::string_view) { return false; }
        void unheard_text(std::string_view text) { add("u" + std::string(text)); }
    };
    const auto nested = [](std::size_t depth) {
        std::string text = "0";
        for (std::size_t i = 0; i < depth; ++i)
            text = i % 2 == 0 ? "{\"k\":" + text + ",\"n\":" + std::to_string(i) + "}" : "[" + text + ",\"t\"]";
        return text;
    };
    for (const std::size_t around : {1, 2, 31, 62, 63, 64, 65, 100, 127, 128, 129}) {
        for (const std::size_t within : {1, 63, 64, 65, 66, 130, 200}) {
            // `around` arrays and objects open, the innermost an object
            // with the member; `held` stands in for the skipped value.
            const auto page_with = [&](const std::string& value) {
                std::string open;
                std::string close;
                for (std::size_t i = 1; i < around; ++i) {
                    open += i % 2 == 0 ? "[1," : "{\"o\":";
                    close.insert(0, i % 2 == 0 ? ",2]" : ",\"p\":[3]}");
                }
                return open + "{\"a\":1,\"skip\":" + value + ",\"b\":[true,{\"c\":null}]}" + close;
            };
            const std::string value = nested(within);
            const std::string page = page_with(value);
            ParserEvents parser;
            ASSERT_TRUE(nlohmann::json::sax_parse(page_with("0"), &parser)) << around << " " << within;
            std::vector<std::string> expected = parser.events.lines;
            const auto skipped = std::find(expected.begin(), expected.end(), "kskip") + 1;
            ASSERT_EQ(*skipped, "u0");
            *skipped = "u" + value;
            Scanner scanner;
            SkipNamed events;
            ASSERT_EQ(scanner.scan(page, events), Scanned::done) << around << " " << within;
            EXPECT_EQ(events.lines, expected) << around << " " << within;
        }
    }
}

TEST(JsonScan, StopsWhenTheHandlerSaysSo) {
    struct StopAtKey : ScanEvents {
        bool key_text(std::string_view value, bool plain) { return ScanEvents::key_text(value, plain) && value != "b"; }
    };
    StopAtKey events;
    Scanner scanner;
    EXPECT_EQ(scanner.scan(R"({"a":1,"b":2,"c":3})", events), Scanned::stopped);
    EXPECT_EQ(events.lines, (std::vector<std::string>{"{", "ka", "u1", "kb"}));
}

}  // namespace
