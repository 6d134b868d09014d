/*
 * Checks helpers that validate, repair, trim, quote, cut, fill, join, classify and change the case
 * of UTF-8 text. Bad bytes are written as hex escapes, and the helpers treat them differently:
 * validation only reports them, while the lossy copy and the case mappings put U+FFFD in their
 * place. Quoting and cutting meet in quoted_excerpt, whose bound applies to the escaped text and
 * not to the input.
 */
#include "cv-core/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace text = cv_core::text;

TEST(Utf8, DecodesAndValidates) {
    EXPECT_TRUE(text::is_valid_utf8("héllo €𝄞"));
    // The count is of code points, not bytes: these 8 characters take 14 bytes.
    EXPECT_EQ(text::char_count("héllo €𝄞"), 8u);
    EXPECT_FALSE(text::is_valid_utf8("\xC0\xAF"));       // overlong
    EXPECT_FALSE(text::is_valid_utf8("\xED\xA0\x80"));   // surrogate
    EXPECT_FALSE(text::is_valid_utf8("\xF4\x90\x80\x80"));  // past U+10FFFF
    EXPECT_FALSE(text::is_valid_utf8("\xE2\x82"));       // truncated
}

// Long ASCII runs are skipped eight bytes at a time: what follows them, at
// every offset around such a block, is still seen.
TEST(Utf8, LongAsciiRunsAroundOtherCharacters) {
    for (std::size_t n = 0; n < 20; ++n) {
        const std::string ascii(n, 'a');
        EXPECT_EQ(text::char_count(ascii), n);
        // Two runs of n letters plus "é" and "€" make 2n + 2, so n = 9 gives 20.
        EXPECT_EQ(text::char_count(ascii + "é" + ascii + "€"), 2 * n + 2) << n;
        EXPECT_TRUE(text::is_valid_utf8(ascii + "é" + ascii));
        EXPECT_FALSE(text::is_valid_utf8(ascii + "\xFF" + ascii)) << n;
        EXPECT_FALSE(text::is_valid_utf8(ascii + "é" + ascii + "\xE2\x82")) << n;
    }
}

// Bytes that begin a valid sequence but break off are replaced together, so E2 82 gives one
// U+FFFD. FF and FE can't begin any sequence and are replaced one by one.
TEST(Utf8, LossyReplacesEachMaximalBadRun) {
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // escape.
    EXPECT_EQ(text::lossy_utf8("a\xE2\x82" "b"), "a\uFFFD" "b");
    EXPECT_EQ(text::lossy_utf8("\xFF\xFE"), "\uFFFD\uFFFD");
    EXPECT_EQ(text::lossy_utf8("\xF0\x9F\x98"), "\uFFFD");
    EXPECT_EQ(text::lossy_utf8("ok"), "ok");
}

TEST(Trim, RemovesUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(text::trim("  a b \t\n"), "a b");
    EXPECT_EQ(text::trim("\u00A0x\u0085"), "x");
    EXPECT_EQ(text::trim("\u3000x\u2029"), "x");
    EXPECT_EQ(text::trim("\u200Bx"), "\u200Bx");  // zero width space is not White_Space
    EXPECT_EQ(text::trim("   "), "");
}

TEST(Quoted, EscapesAsMessagesShowThem) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\b", "\"a\\\\b\""},
        {"a\tb\n\r", "\"a\\tb\\n\\r\""},
        {"it's", "\"it's\""},
        {"\x07", "\"\\u{7}\""},
        {"\u00A0", "\"\\u{a0}\""},
        {"\u3164", "\"\\u{3164}\""},
        {"e\u0301", "\"e\\u{301}\""},
        {"\uFF9E", "\"\uFF9E\""},
        {"é 𝄞", "\"é 𝄞\""},
    };
    for (const auto& c : cases) EXPECT_EQ(text::quoted(c.in), c.out) << c.in;
    // The length is given because a C string would end at the NUL and pass an empty text.
    EXPECT_EQ(text::quoted(std::string_view("\0", 1)), "\"\\0\"");
}

// A text shown in a message is cut to a bound, at a character or an
// escape, never inside one, and the cut is shown; a text within the bound
// is shown whole.
TEST(Quoted, ExcerptsAreCutWholeAndMarked) {
    // The ellipsis U+2026, three bytes in UTF-8.
    const std::string dots = "\xe2\x80\xa6";
    struct Case {
        std::string in;
        std::size_t most;
        std::string plain;
        std::string quoted;
    };
    // The bound counts bytes before the mark and the quotes are added. With bound 5, "abéé" stops
    // after 4 bytes, since the next "é" would make 6. In a"b"c with bound 4, the plain form keeps
    // four bytes, but the quoted form spends two on the first escaped quote and stops after "b".
    const std::vector<Case> cases{
        {"abcdef", 6, "abcdef", "\"abcdef\""},
        {"abcdefg", 6, "abcdef" + dots, "\"abcdef" + dots + "\""},
        {"ab\u00e9\u00e9", 5, "ab\u00e9" + dots, "\"ab\u00e9" + dots + "\""},
        {"ab\x01" "cd", 5, "ab\x01" "cd", "\"ab" + dots + "\""},
        {"a\"b\"c", 4, "a\"b\"" + dots, "\"a\\\"b" + dots + "\""},
        {"", 0, "", "\"\""},
        {"x", 0, dots, "\"" + dots + "\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text::excerpt(c.in, c.most), c.plain) << c.in;
        EXPECT_EQ(text::quoted_excerpt(c.in, c.most), c.quoted) << c.in;
    }
    // A text of megabytes, of characters that need escapes or not.
    for (const std::string& huge : {std::string(10'000'000, 'c'), std::string(10'000'000, '\x01')}) {
        EXPECT_LE(text::excerpt(huge).size(), text::excerpt_bytes + dots.size());
        // The mark comes on top of the bound, and the two quotes on top of that.
        EXPECT_LE(text::quoted_excerpt(huge).size(), text::excerpt_bytes + dots.size() + 2);
        EXPECT_TRUE(text::quoted_excerpt(huge).ends_with(dots + "\""));
    }
}

// Only the delimiter in use is escaped: a double quote stays bare between single quotes, the
// reverse of the string form.
TEST(Quoted, SingleCharacterForm) {
    EXPECT_EQ(text::quoted_char(U'b'), "'b'");
    EXPECT_EQ(text::quoted_char(U'"'), "'\"'");
    EXPECT_EQ(text::quoted_char(U'\''), "'\\''");
}

TEST(Fill, ReplacesPlaceholdersInOrder) {
    EXPECT_EQ(text::fill("unknown variant `{}`, expected {}", {"x", "one of `a`"}),
              "unknown variant `x`, expected one of `a`");
    // Doubled braces are not an escape as they are in fmt. The inner {} is filled and the braces
    // around it are copied; a placeholder with no value left, as below, stays in the text.
    EXPECT_EQ(text::fill("{{{}}}", {"v"}), "{{v}}");
    EXPECT_EQ(text::fill("{} and {}", {"one"}), "one and {}");
}

// An empty item still gets its separators, and the last form turns each item into text through a
// function.
TEST(Join, PutsTheSeparatorBetweenItems) {
    EXPECT_EQ(text::join(std::vector<std::string>{}, ", "), "");
    EXPECT_EQ(text::join(std::vector<std::string>{"a"}, ", "), "a");
    EXPECT_EQ(text::join(std::vector<std::string>{"a", "", "c"}, ", "), "a, , c");
    EXPECT_EQ(text::join(std::vector<std::string_view>{"1", "2", "3"}, "."), "1.2.3");
    EXPECT_EQ(text::join(std::vector<int>{1, 2}, "+", [](int n) { return std::to_string(n); }), "1+2");
}

// The two classes overlap: the Roman numeral U+2160 is both alphabetic and numeric. The ideograph
// U+4E00 means one but is a letter, so it is not numeric.
TEST(CharClasses, FollowTheUnicodeProperties) {
    for (char32_t cp : {U'a', U'Z', U'é', U'ß', U'ж', U'中', U'\u02B0', U'\u2160'}) {
        EXPECT_TRUE(text::is_alphabetic(cp)) << static_cast<unsigned>(cp);
    }
    for (char32_t cp : {U'1', U'_', U'$', U' ', U'\u0301', U'\u00B2'}) {
        EXPECT_FALSE(text::is_alphabetic(cp)) << static_cast<unsigned>(cp);
    }
    for (char32_t cp : {U'0', U'\u0663', U'\u00B2', U'\u2160', U'\u00BD'}) {
        EXPECT_TRUE(text::is_numeric(cp)) << static_cast<unsigned>(cp);
    }
    for (char32_t cp : {U'a', U'.', U'\u4E00'}) EXPECT_FALSE(text::is_numeric(cp)) << static_cast<unsigned>(cp);
}

TEST(ToLower, FullUnicodeMappings) {
    EXPECT_EQ(text::to_lower("PassWORT"), "passwort");
    EXPECT_EQ(text::to_lower("CONTRASEÑA"), "contraseña");
    EXPECT_EQ(text::to_lower("ΟΔΟΣ"), "οδος");  // final sigma
    EXPECT_EQ(text::to_lower("a\xFF"), "a\uFFFD");
}

// Mappings may lengthen a text: "straße" has six characters and its uppercase form seven, so a
// one-to-one mapping would not do.
TEST(ToUpper, FullUnicodeMappings) {
    EXPECT_EQ(text::to_upper("straße"), "STRASSE");
    EXPECT_EQ(text::to_upper("last_seen"), "LAST_SEEN");
    EXPECT_EQ(text::to_upper("ﬁx"), "FIX");  // one character becomes two
    EXPECT_EQ(text::to_upper("a\xFF"), "A\uFFFD");
}
