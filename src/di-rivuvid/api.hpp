#pragma once

#include <fmt/core.h>

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

// The element a journey step acts on, as the journey API takes it: the
// first argument of app.click, app.fill and the others, written into
// scripts as a JavaScript object literal.
namespace di_rivuvid::api {

// By its role and accessible name.
struct Role {
    std::optional<std::string> role;
    std::optional<std::string> name;
    bool operator==(const Role&) const = default;
};
// By its visible text.
struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
};
struct Css {
    std::string selector;
    bool operator==(const Css&) const = default;
};
struct XPath {
    std::string expression;
    bool operator==(const XPath&) const = default;
};
// A selector that pierces shadow roots, as the Chrome Recorder writes it.
struct Pierce {
    std::string selector;
    bool operator==(const Pierce&) const = default;
};
// An element of a desktop application's window.
struct DesktopElement {
    std::optional<std::string> role{};
    std::optional<std::string> name{};
    std::optional<std::string> text{};
    std::optional<std::string> automation_id{};
    std::optional<std::string> class_name{};
    std::optional<std::string> ocr{};
    std::optional<std::string> window{};
    bool operator==(const DesktopElement&) const = default;
};

class Locator {
public:
    using Form = std::variant<Role, Text, Css, XPath, Pierce, DesktopElement>;

    template <class F>
        requires std::is_constructible_v<Form, F&&>
    Locator(F&& form) : form_(std::forward<F>(form)) {}

    const Form& form() const noexcept { return form_; }

    // Appends the object text: bare keys, each value a JSON string literal,
    // "{ role: \"button\", name: \"Save\" }".
    void fmt(std::string& out) const;
    std::string text() const;

    bool operator==(const Locator&) const = default;

private:
    Form form_;
};

}  // namespace di_rivuvid::api

// "app.click({});" formatted with a locator holds exactly its object text.
template <>
struct fmt::formatter<di_rivuvid::api::Locator> {
    constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
    template <class Context>
    auto format(const di_rivuvid::api::Locator& locator, Context& ctx) const {
        auto out = ctx.out();
        for (char c : locator.text()) *out++ = c;
        return out;
    }
};
