/*
 * Checks the small helpers that turn changes, labels and counted groups into JSON entries, text
 * lines or table cells. Each is given odd input next to the good, since a value of the wrong type
 * must yield a placeholder or nothing at all, not an error. The tests share no state.
 */
#include "va-deveziru/output/pieces.hpp"
#include "va-deveziru/cmds/helpers.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;
using namespace va_deveziru;

TEST(OverlayFileEntries, OneObjectPerChangeInPathOrder) {
    Overlay overlay;
    overlay["layers/b.toml"] = std::string("x = 1\n");
    overlay["layers/a.toml"] = std::nullopt;
    overlay["routes/empty.toml"] = std::string();
    // The paths went in as b, a, routes and come out sorted. A change without text gives null,
    // while an empty text stays `""`, so the two can be told apart.
    const auto entries = cmds::overlay_file_entries(std::move(overlay));
    EXPECT_EQ(json(entries).dump(),
              R"([{"content":null,"path":"layers/a.toml"},)"
              R"({"content":"x = 1\n","path":"layers/b.toml"},)"
              R"({"content":"","path":"routes/empty.toml"}])");
    EXPECT_TRUE(cmds::overlay_file_entries({}).empty());
}

TEST(FileChange, AlwaysBothMembers) {
    EXPECT_EQ(cmds::file_change("a.toml", std::nullopt).dump(), R"({"content":null,"path":"a.toml"})");
    EXPECT_EQ(cmds::file_change("a.toml", "t").dump(), R"({"content":"t","path":"a.toml"})");
}

TEST(StringItems, OnlyStringsOfAnArray) {
    // Strings inside a nested array or object, here `c` and `d`'s neighbours, are not looked for.
    EXPECT_EQ(render::string_items(json::parse(R"(["a",1,null,"b",["c"],{"d":1}])")),
              (std::vector<std::string>{"a", "b"}));
    for (const char* v : {"null", R"("a")", R"({"a":"b"})", "[]", "3"})
        EXPECT_TRUE(render::string_items(json::parse(v)).empty()) << v;
}

TEST(ChangeLines, OneLinePerLabel) {
    const json labels = json::parse(R"({
        "env": {"before": "a", "after": "b"},
        "new": {"after": "b"},
        "num": {"before": "a", "after": 5},
        "clear": {"before": "", "after": ""},
        "odd": "not an object",
        "esc": {"before": "\u001b[1m", "after": "x"}
    })");
    // A side that is absent or no string shows as a dash, so the number 5 does too, but an empty
    // string shows as nothing. The escape character is replaced before it can reach a terminal.
    EXPECT_EQ(change_lines(labels), (std::vector<std::string>{
                                        "clear:  → ",
                                        "env: a → b",
                                        "esc: \uFFFD[1m → x",
                                        "new: – → b",
                                        "num: a → –",
                                        "odd: – → –",
                                    }));
    for (const char* v : {"null", "{}", "[]", R"("x")"}) EXPECT_TRUE(change_lines(json::parse(v)).empty()) << v;
}

TEST(CountRow, KeysThenCount) {
    const json groups = json::parse(R"([
        {"key": {"kind": "telegraf", "site": "ams"}, "count": 12},
        {"key": {"kind": "vector"}, "agents": 3},
        {"key": {"kind": "vector"}, "count": null, "agents": 3},
        {"count": 1},
        "odd"
    ])");
    // `agents` is read only when `count` is absent: the second group gives 3, but the third, whose
    // `count` is null, gives a dash. A group that is no object still fills every cell.
    const std::vector<output::Row> rows{
        {"telegraf", "ams", "12"}, {"vector", "-", "3"}, {"vector", "-", "-"}, {"-", "-", "1"}, {"-", "-", "-"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(render::count_row(groups[i], {"kind", "site"}), rows[i]) << i;
    // With no keys asked for, the count is the whole row.
    EXPECT_EQ(render::count_row(groups[0], {}), (output::Row{"12"}));
}
