/*
 * Checks how a reference to a target set is read from a JSON value and how its format text is
 * split into literal and field segments. Both parsers return a variant, so refusal is an ordinary
 * result and the tests look at which alternative is held. parse_target_ref separates values that
 * are no reference at all from references with a fault, and it reads the format by the same rules
 * as parse_format_fields, whose messages reappear unchanged.
 */
#include "cv-spec/targets_ref.hpp"

#include "objects_testing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace cv_spec::targets;
using Segments = std::vector<FormatSegment>;

FormatSegment lit(std::string text) { return {FormatSegment::Kind::literal, std::move(text)}; }
FormatSegment field(std::string name) { return {FormatSegment::Kind::field, std::move(name)}; }

// The message of a format or reference expected to fail, else "(accepted)".
template <class Result>
std::string error_of(const Result& result) {
    if (const auto* error = std::get_if<TargetRefError>(&result)) return error->message;
    // Stands for any alternative but the error, so a NotATargetRef also comes out as "(accepted)";
    // tests that must tell them apart check the variant itself.
    return "(accepted)";
}

TEST(FormatFields, AcceptedTexts) {
    // A doubled brace is a literal one. In {{{address}}} the first two give "{", the third opens
    // the field, the next } closes it, and the last two give "}". Neighbouring literal pieces are
    // merged, so {{x}}- is the single segment "{x}-".
    const std::pair<const char*, Segments> cases[] = {
        {"{address}", {field("address")}},
        {"{address}:53", {field("address"), lit(":53")}},
        {"{{{address}}}", {lit("{"), field("address"), lit("}")}},
        {"x{a_1}y", {lit("x"), field("a_1"), lit("y")}},
        {"{name}.{site}", {field("name"), lit("."), field("site")}},
        {"{{x}}-{key}", {lit("{x}-"), field("key")}},
        {"\u00e9{a}\u00e9", {lit("\u00e9"), field("a"), lit("\u00e9")}},
    };
    for (const auto& [text, segments] : cases) {
        const auto result = parse_format_fields(text);
        ASSERT_TRUE(std::holds_alternative<Segments>(result)) << text << ": " << error_of(result);
        EXPECT_EQ(std::get<Segments>(result), segments) << text;
    }
    EXPECT_EQ(error_of(parse_format_fields("{" + std::string(63, 'a') + "}")), "(accepted)");
}

TEST(FormatFields, RefusedTexts) {
    // A field name runs to the next }, so {a{b} is read as the name a{b and refused. In {a}} the
    // field closes first, which leaves one } unpaired. {{address}} is all literal text and
    // therefore names no field.
    const std::pair<std::string, const char*> cases[] = {
        {"{address", R"(format "{address": unterminated {)"},
        {"{", R"(format "{": unterminated {)"},
        {"{a}{", R"(format "{a}{": unterminated {)"},
        {"{Address}", R"(format "{Address}": {Address} is not a field)"},
        {"{}", R"(format "{}": {} is not a field)"},
        {"{a-b}:{c}", R"(format "{a-b}:{c}": {a-b} is not a field)"},
        {"{1a}", R"(format "{1a}": {1a} is not a field)"},
        {"{a{b}", R"(format "{a{b}": {a{b} is not a field)"},
        {"{" + std::string(64, 'a') + "}", ""},
        {"address}", R"(format "address}": a single } (write }}))"},
        {"a}b", R"(format "a}b": a single } (write }}))"},
        {"{a}}", R"(format "{a}}": a single } (write }}))"},
        {"address", R"(format "address" names no field)"},
        {"{{address}}", R"(format "{{address}}" names no field)"},
        {"", R"(format "" names no field)"},
        {"\t{", R"(format "\t{": unterminated {)"},
    };
    for (const auto& [text, message] : cases) {
        // An empty message marks the row whose name has 64 letters, one over the limit; its
        // message repeats the text, so it is built here from the input.
        const std::string expected = *message ? message : "format \"" + text + "\": " + text + " is not a field";
        EXPECT_EQ(error_of(parse_format_fields(text)), expected) << text;
    }
}

TEST(TargetRefRead, ValuesThatAreNoReference) {
    // An object without the key targets is no reference, even if it has where and format; it is
    // passed over and not reported as an error.
    const char* const cases[] = {R"("dns-servers")", "5", "true", R"(["targets"])", "{}",
                                 R"({"where":{"site":"ams"},"format":"{address}"})", R"({"label":"zone"})"};
    for (const char* value : cases) {
        EXPECT_TRUE(std::holds_alternative<NotATargetRef>(parse_target_ref(parse_json(value)))) << value;
    }
}

TEST(TargetRefRead, ReadsConditionsAndFormat) {
    const auto full = parse_target_ref(parse_json(
        R"({"targets":"dns-servers","where":{"zone":{"label":"zone"},"site":"ams"},"format":"{address}:53"})"));
    // Conditions come out sorted by attribute: site precedes zone although the JSON has zone
    // first.
    EXPECT_EQ(std::get<TargetRef>(full),
              (TargetRef{"dns-servers",
                         {{"site", WhereCondition::Kind::literal, "ams"}, {"zone", WhereCondition::Kind::label, "zone"}},
                         {field("address"), lit(":53")}}));

    // A name alone: no conditions, the address as it is.
    EXPECT_EQ(std::get<TargetRef>(parse_target_ref(parse_json(R"({"targets":"dns"})"))),
              (TargetRef{"dns", {}, {field("address")}}));
    // Label keys are judged by the use check, not here.
    EXPECT_EQ(std::get<TargetRef>(parse_target_ref(parse_json(R"({"targets":"dns","where":{"dc":{"label":"DC"}}})"))),
              (TargetRef{"dns", {{"dc", WhereCondition::Kind::label, "DC"}}, {field("address")}}));
}

TEST(TargetRefRead, ReportsTheFirstFault) {
    // The checks run in the order unknown keys, targets, where, format, and the first fault wins:
    // a bad where is reported even if a bad format stands before it. Among several unknown keys
    // the lowest in byte order is named, so "a" comes before "filter". Once the key targets is
    // present, a wrong type such as 5 is an error and no longer a NotATargetRef.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"targets":"dns","filter":"x"})", R"(unknown key "filter" (targets, where, format))"},
        {R"({"targets":5,"filter":"x","a":1})", R"(unknown key "a" (targets, where, format))"},
        {R"({"targets":"dns","Where":{}})", R"(unknown key "Where" (targets, where, format))"},
        {R"({"targets":5})", "targets names a target set"},
        {R"({"targets":"Dns"})", "targets names a target set"},
        {R"({"targets":""})", "targets names a target set"},
        {R"({"targets":"dns","where":"site=ams"})", "where is a table of attribute = value"},
        {R"({"targets":"dns","where":{"a":"x","site":5}})", R"(where.site is a string or { label = "<key>" })"},
        {R"({"targets":"dns","where":{"zone":{"label":"zone","x":1}}})", R"(where.zone is a string or { label = "<key>" })"},
        {R"({"targets":"dns","where":{"zone":{"label":5}}})", R"(where.zone is a string or { label = "<key>" })"},
        {R"({"targets":"dns","where":{"zone":{}}})", R"(where.zone is a string or { label = "<key>" })"},
        {R"({"targets":"dns","format":53})", "format is a string"},
        {R"({"targets":"dns","format":"{Address}","where":"x"})", "where is a table of attribute = value"},
        {R"({"targets":"dns","format":"address}"})", R"(format "address}": a single } (write }}))"},
        {R"({"targets":"dns","format":""})", R"(format "" names no field)"},
    };
    for (const auto& [value, message] : cases) EXPECT_EQ(error_of(parse_target_ref(parse_json(value))), message) << value;
}

}  // namespace
