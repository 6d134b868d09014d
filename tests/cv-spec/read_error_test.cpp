/*
 * Pins how a ReadError joins a message with the path to the faulty value. Segments are prepended
 * one at a time, from the value outwards, and path, text and what() must agree after that.
 */
#include "cv-spec/read_error.hpp"

#include <gtest/gtest.h>

using cv_spec::ReadError;

TEST(ReadError, EmptyPathGivesTheMessageAlone) {
    ReadError e("missing field `appliesTo`");
    // An empty path is written as a lone dot, yet the text carries neither that dot nor a colon.
    EXPECT_EQ(e.written_path(), ".");
    EXPECT_EQ(e.text(), "missing field `appliesTo`");
    EXPECT_STREQ(e.what(), "missing field `appliesTo`");
}

TEST(ReadError, SegmentsAreWrittenOutermostFirst) {
    ReadError e("invalid type: null, expected a string");
    e.prepend_key("from");
    e.prepend_index(1);
    e.prepend_key("windows");
    e.prepend_index(0);
    e.prepend_key("stages");
    EXPECT_EQ(e.written_path(), "stages[0].windows[1].from");
    EXPECT_EQ(e.text(), "stages[0].windows[1].from: invalid type: null, expected a string");
    EXPECT_STREQ(e.what(), e.text().c_str());
}

TEST(ReadError, LeadingIndexAndDottedKeysAreWrittenPlainly) {
    ReadError list("invalid type: integer `5`, expected a string");
    list.prepend_index(2);
    EXPECT_EQ(list.text(), "[2]: invalid type: integer `5`, expected a string");

    ReadError map("missing field `template`");
    map.prepend_key("a.b");
    EXPECT_EQ(map.text(), "a.b: missing field `template`");

    // A dot goes before a key that follows another segment, never before an index, hence [0][3].b.
    ReadError nested("x");
    nested.prepend_key("b");
    nested.prepend_index(3);
    nested.prepend_index(0);
    EXPECT_EQ(nested.written_path(), "[0][3].b");

    // An empty key is still a segment: the dot before the next key stays.
    ReadError empty_key("x");
    empty_key.prepend_key("b");
    empty_key.prepend_key("");
    EXPECT_EQ(empty_key.written_path(), ".b");
}
