/*
 * Tests the step that compiles a script without running it, and the helpers that turn what the
 * engine threw into a message and a line. The compile tests use the real engine and fix no more of
 * its wording than the "SyntaxError: " at the start. The helper tests pass in hand-made results
 * instead, so that a missing name, message or stack can be tried at will.
 */
#include "di-rivuvid/engine.hpp"

#include <gtest/gtest.h>

#include "cv-wasm/js_engine.hpp"

namespace {

using di_rivuvid::engine::CompileError;
using cv_wasm::js_engine::Compiled;
using cv_wasm::js_engine::Thrown;
namespace engine = di_rivuvid::engine;

TEST(EngineCompile, CompilesWithoutRunning) {
    // The third script would throw if it ran, so an empty answer shows that it was only compiled.
    // async and await are good syntax here, and so is a raw U+2028 within a string.
    for (const char* script : {"", "// only a comment\n", "undefinedFunction();\nthrow new Error('x');",
                               "app.click({ role: \"button\", name: \"Save\" });\n",
                               "async function f() { await g(); }", "let s = '\u2028';"}) {
        EXPECT_EQ(engine::compile(script), std::nullopt) << script;
    }
}

TEST(EngineCompile, SyntaxErrorsCarryTheEngineLine) {
    const auto error = engine::compile("const a = 1;\n\nconst x = 1 +");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->line, 3u);
    EXPECT_TRUE(error->message.starts_with("SyntaxError: ")) << error->message;
    EXPECT_GT(error->message.size(), std::string("SyntaxError: ").size());

    // An import declaration is valid in a module only, so the error shows that the text is
    // compiled as a plain script.
    const auto module = engine::compile("import x from 'y';");
    ASSERT_TRUE(module);
    EXPECT_EQ(module->line, 1u);
    EXPECT_TRUE(module->message.starts_with("SyntaxError: ")) << module->message;
}

TEST(EngineCompile, NulByteStopsBeforeTheEngine) {
    // The explicit length of 5 carries the text past its NUL. No line is given, as the engine
    // never sees the script.
    EXPECT_EQ(engine::compile(std::string_view("a;\0b;", 5)), (CompileError{std::nullopt, "script contains a NUL byte"}));
}

TEST(EngineCompile, DeepNestingIsAnErrorNotACrash) {
    // Parsers that recurse can run out of stack on 200000 open brackets. Some message must come
    // back, but its wording and line are left open.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    const auto error = engine::compile(deep);
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->message.empty());
}

TEST(EngineCompile, StartsOnceAndStaysUsable) {
    cv_wasm::js_engine::start();
    // A second start must do no harm, and the failed compile below must not spoil the one after
    // it.
    cv_wasm::js_engine::start();
    EXPECT_TRUE(engine::compile("x +"));
    EXPECT_EQ(engine::compile("x + 1"), std::nullopt);
}

TEST(EngineExceptionMessage, ComposesNameMessageAndLine) {
    struct Case {
        Compiled thrown;
        CompileError error;
    };
    // The cases read better with the name first, but Compiled takes the message before the name,
    // so the two change places here.
    const auto error_object = [](std::optional<std::string> name, std::optional<std::string> message,
                                 std::optional<std::string> stack, std::optional<double> line) {
        return Compiled{Thrown::ErrorObject, std::move(message), std::move(name), std::move(stack), line, ""};
    };
    // The line in the stack wins over lineNumber: 3 over 9 in the first case. lineNumber is cut to
    // a whole number, 4.9 to 4, and dropped when it is negative or reaches 2^32. The name is put
    // in front of the message unless it is missing, empty or plain "Error", so a TypeError without
    // a message gives "TypeError: ".
    const Case cases[] = {
        {error_object("SyntaxError", "bad", "@journey.js:3:1\n", 9), {3u, "SyntaxError: bad"}},
        {error_object("Error", "plain", "", 2), {2u, "plain"}},
        {error_object("", "unnamed", std::nullopt, std::nullopt), {std::nullopt, "unnamed"}},
        {error_object(std::nullopt, "nameless", std::nullopt, 4.9), {4u, "nameless"}},
        {error_object("TypeError", std::nullopt, "journey.js:12:", std::nullopt), {12u, "TypeError: "}},
        {error_object("Error", std::nullopt, std::nullopt, -1), {std::nullopt, ""}},
        // A marker followed by a letter, or by too many digits, falls back to lineNumber.
        {error_object("E", "m", "journey.js:x journey.js:5", 7), {7u, "E: m"}},
        {error_object("E", "m", "journey.js:4294967296", 8), {8u, "E: m"}},
        {error_object("E", "m", "", 4294967296.0), {std::nullopt, "E: m"}},
        {Compiled{Thrown::String, "thrown text", {}, {}, {}, ""}, {std::nullopt, "thrown text"}},
        {Compiled{Thrown::Other, {}, {}, {}, {}, "undefined"}, {std::nullopt, "uncaught undefined"}},
        {Compiled{Thrown::NoEngine, {}, {}, {}, {}, ""}, {std::nullopt, "Allocation failed while creating object"}},
    };
    for (const auto& c : cases) {
        const CompileError got = engine::exception_message(c.thrown);
        EXPECT_EQ(got.message, c.error.message);
        EXPECT_EQ(got.line, c.error.line) << c.error.message;
    }
}

TEST(EngineLineOf, ReadsOnlyTheFirstMarker) {
    struct Case {
        const char* stack;
        std::optional<std::uint32_t> line;
    };
    // 4294967295 is the largest 32-bit number and is accepted; one more gives no line instead of
    // wrapping to 0. When the first marker has no number, the 3 at the second one is not used.
    const Case cases[] = {
        {"@journey.js:12:5", 12u},
        {"f@journey.js:1:1\ng@journey.js:9:1", 1u},
        {"journey.js:x\njourney.js:3", std::nullopt},
        {"journey.js:4294967295", 4294967295u},
        {"journey.js:4294967296", std::nullopt},
        {"other.js:3", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(engine::line_of(c.stack), c.line) << c.stack;
}

}  // namespace
