#include "cv-wasm/js_engine.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cv-core/error.hpp"

namespace {

namespace js_engine = cv_wasm::js_engine;

// One test: the engine starts once per process, and this binary starts it
// here only, first with a module that is not there.
TEST(JsEngine, AMissingModuleIsAClearErrorAndStartIsTriedAgain) {
    // The WebAssembly host's tests point the module variable here before
    // they start the engine; ctest runs every test in a process of its own.
    if (const char* set = std::getenv("CORVCLI_JS_MODULE"); set && std::string(set) == CV_JS_MODULE)
        GTEST_SKIP() << "an earlier test in this process started the engine";
    unsetenv("CORVCLI_JS_MODULE");
    EXPECT_TRUE(js_engine::module_path().ends_with("/tests/corvcli-js.so")) << js_engine::module_path();

    setenv("CORVCLI_JS_MODULE", "/nonexistent/corvcli-js.so", 1);
    EXPECT_EQ(js_engine::module_path(), "/nonexistent/corvcli-js.so");
    try {
        js_engine::start();
        ADD_FAILURE() << "started without a module";
    } catch (const cv_core::Error& e) {
        EXPECT_EQ(e.full_text(),
                  "cannot load the JavaScript engine /nonexistent/corvcli-js.so: cannot open shared object file: "
                  "No such file or directory; check CORVCLI_JS_MODULE");
    }

    setenv("CORVCLI_JS_MODULE", CV_JS_MODULE, 1);
    js_engine::start();
    js_engine::start();
    EXPECT_EQ(js_engine::compile("let x = 1;", "t.js", 16 * 1024 * 1024).thrown, js_engine::Thrown::Nothing);
    const auto failed = js_engine::compile("\n)", "t.js", 16 * 1024 * 1024);
    EXPECT_EQ(failed.thrown, js_engine::Thrown::ErrorObject);
    EXPECT_EQ(failed.name, "SyntaxError");
    EXPECT_EQ(failed.line_number, 2.0);
}

}  // namespace
