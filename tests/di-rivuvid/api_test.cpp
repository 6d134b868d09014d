/*
 * Checks that a locator becomes the JavaScript object text used in journey scripts, whether asked
 * for as text, formatted through fmt or appended to a string. Fields that are not set are left
 * out, and strings are escaped so that they stay within their double quotes.
 */
#include "di-rivuvid/api.hpp"

#include <gtest/gtest.h>

namespace {

using namespace di_rivuvid::api;

TEST(Locator, WritesEachFormAsObjectText) {
    struct Case {
        Locator locator;
        const char* text;
    };
    const Case cases[] = {
        {Role{"button", "Save"}, R"({ role: "button", name: "Save" })"},
        {Role{std::nullopt, "Save"}, R"({ name: "Save" })"},
        {Role{"heading", std::nullopt}, R"({ role: "heading" })"},
        {Role{}, "{  }"},
        {Text{"say \"hi\"\nnow"}, R"({ text: "say \"hi\"\nnow" })"},
        {Css{"a\tb\\c"}, R"({ css: "a\tb\\c" })"},
        {XPath{std::string("\x01\x7f\b\f\r/é", 8)}, "{ xpath: \"\\u0001\\u007f\\b\\f\\r/é\" }"},
        {Pierce{"#shadow > input"}, R"({ pierce: "#shadow > input" })"},
        {DesktopElement{.automation_id = "ok", .window = "Main"}, R"({ automationId: "ok", window: "Main" })"},
        {DesktopElement{"r", "n", "t", "a", "c", "o", "w"},
         R"({ role: "r", name: "n", text: "t", automationId: "a", className: "c", ocr: "o", window: "w" })"},
        {DesktopElement{}, "{  }"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.locator.text(), c.text);
}

TEST(Locator, FormatsInPlaceOfItsPlaceholder) {
    const Locator save = Role{"button", "Save"};
    EXPECT_EQ(fmt::format("app.click({});", save), R"(app.click({ role: "button", name: "Save" });)");
    std::string out = "x = ";
    // The text is appended, so what the string already holds stays.
    save.fmt(out);
    EXPECT_EQ(out, R"(x = { role: "button", name: "Save" })");
}

}  // namespace
