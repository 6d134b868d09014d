#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "va-deveziru/api.hpp"

namespace {

using namespace va_deveziru;
using nlohmann::json;

struct Collect : api::ItemSink {
    json items = json::array();
    // A copy: the reader may build the next item in the same value.
    void item(json& item) override { items.push_back(item); }
    void drop_page_items() override { items = json::array(); }
};

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// What reading the page whole gives: its "items" when they are an array,
// and the rest of the page when it is an object.
void expect_as_whole(const std::string& body) {
    const json whole = api::parse_body(body);
    Collect sink;
    const json rest = api::read_list_page(body, {}, sink);
    if (!whole.is_object()) {
        EXPECT_EQ(rest, nullptr) << body;
        EXPECT_EQ(sink.items, json::array()) << body;
        return;
    }
    json expected = whole;
    expected.erase("items");
    EXPECT_EQ(rest, expected) << body;
    const json& items = whole.contains("items") ? whole["items"] : json();
    EXPECT_EQ(sink.items, items.is_array() ? items : json::array()) << body;
}

TEST(ReadListPage, ReadsAPageAsParsingItWholeDoes) {
    const std::vector<std::string> bodies{
        R"({"items":[{"a":1,"b":{"c":[1,2.5,null]}},"x",[{"k":true}],{}],"next_cursor":"n","z":{"items":[9]}})",
        R"({"total":3,"items":[],"next_cursor":null})",
        // The last "items" counts, whatever came before it.
        R"({"items":[1,2],"n":1,"items":[3]})",
        R"({"items":[1],"items":5})",
        R"({"items":{"a":[1]},"items":[2]})",
        R"({"items":[{"a":1,"a":{"b":2}}]})",
        // Items of changing shapes, each read into the value of the one before.
        R"({"items":[{"a":1,"b":[1,2,3],"c":"a text longer than a short one"},{"a":"x","b":[4],"c":"short"},)"
        R"({"b":{"c":1}},{"a":{"b":1,"z":[]},"c":2},{},[1,2],{"a":[{"x":1},{"y":2}]},{"a":[{"x":3}]},"s",)"
        R"({"a":{"b":1,"c":2},"a":{"c":3}},{"a":[1,2],"a":[3]},{"a":"t","a":5},{"a":5,"a":"t"},null]})",
        R"({"a":{"items":[1]},"b":[{"items":[2]}]})",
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

TEST(ReadListPage, BuildsOnlyTheNamedMembersOfItemObjects) {
    const std::vector<std::string_view> members{"a", "c"};
    Collect sink;
    const json rest = api::read_list_page(
        R"({"items":[{"a":{"x":[1]},"b":{"c":[{"d":1}]},"ab":3,"c":null},[{"b":1}],"s"],"b":2})", members, sink);
    EXPECT_EQ(sink.items, json::parse(R"([{"a":{"x":[1]},"c":null},[{"b":1}],"s"])"));
    EXPECT_EQ(rest, json::parse(R"({"b":2})"));
}

}  // namespace
