#include "cv-core/json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

TEST(SortedJson, CopiesScalarsAndEmptyContainersUnchanged) {
    for (const char* text : {"null", "true", "-5", "18446744073709551615", "1.5", "1e+300", "\"a\\\"b\\u0001\"", "{}", "[]"}) {
        const json value = json::parse(text);
        EXPECT_EQ(cv_core::json::sorted(value).dump(), value.dump()) << text;
    }
}

TEST(SortedJson, SortsKeysAtEveryDepthByBytes) {
    // ordered_json keeps insertion order, so the sort is what puts it right.
    const ordered_json value = ordered_json::parse(
        R"j({"b":[{"z":1,"a":{"y":[3,1,2],"x":null}}],"a.b":2,"é":3,"a":1,"Z":0,"zz":{"b":1,"B":2}})j");
    EXPECT_EQ(cv_core::json::sorted(value).dump(),
              R"j({"Z":0,"a":1,"a.b":2,"b":[{"a":{"x":null,"y":[3,1,2]},"z":1}],"zz":{"B":2,"b":1},"é":3})j");
}

TEST(SortedJson, SortsLongKeyLists) {
    ordered_json value = ordered_json::object();
    for (int i = 40; i > 0; --i) value["k" + std::to_string(i)] = i;
    const ordered_json out = cv_core::json::sorted(value);
    std::string previous;
    ASSERT_EQ(out.size(), 40u);
    for (const auto& [key, v] : out.items()) {
        EXPECT_LT(previous, key);
        EXPECT_EQ(v, std::stoi(key.substr(1)));
        previous = key;
    }
}

TEST(SortedJson, LeavesTheInputAlone) {
    const ordered_json value = ordered_json::parse(R"j({"b":1,"a":{"d":1,"c":2}})j");
    const std::string before = value.dump();
    (void)cv_core::json::sorted(value);
    EXPECT_EQ(value.dump(), before);
    EXPECT_EQ(cv_core::json::sorted(json::parse(before)), json::parse(before));
}

}  // namespace
