// The commands that need the JavaScript engine, run with its module missing
// or broken in every way it can be: one error line naming the module's path,
// exit status 1, never a crash.

#include <gtest/gtest.h>

#include <filesystem>

#include "../support/fake_server.hpp"
#include "../support/wasm_modules.hpp"
#include "run_binary.hpp"

namespace corvcli::e2e {
namespace {

namespace fs = std::filesystem;

// Runs three commands against five broken engine setups, fifteen runs in one test. The fixture
// serves one wasm module for any catalog path and writes valid input files, so neither a download
// nor a missing input can be the reason for a failure. The test places a copy of the program and
// two bogus modules under home, then switches CORVCLI_JS_MODULE in the shared env before each
// group of runs. The constructor body runs after the member initializers, so it adds to the env
// that program_env made.
class EngineModule : public ::testing::Test {
protected:
    EngineModule() {
        env["XDG_CACHE_HOME"] = (home / "cache").string();
        env["CORVCLI_TOKEN"] = "cvk_test";
        // The pattern ignores product and version, so the versions that the commands below pass
        // need no routes of their own.
        api.server().Get(R"(/api/v1/catalog/.*)", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(cv_test::module_bytes("vrl_reply"), "application/wasm");
        });
        api.start();
        env["CORVCLI_SERVER"] = api.url();
        work.write("parser.toml", "");
        work.write("sample", "x");
        work.write("p.vrl", ".");
        work.write("e.json", "1");
        testing::write_text(work / "rec.json",
                            testing::read_text(fs::path(CV_TEST_DATA) / "di-rivuvid/data/login.recording.json"));
    }

    // Must stay above env, whose initializer reads it: members are initialized in the order they
    // are declared.
    cv_test::TempDir home;
    cv_test::TempDir work;
    std::map<std::string, std::string> env = program_env(home);
    // Last, so it stops before what its handler uses goes.
    cv_test::FakeServer api;
};

TEST_F(EngineModule, EachCommandFailsWithOneLineNamingTheModule) {
    // The program alone in a folder of its own: no module beside it.
    const fs::path alone = home / "bin/corvcli";
    // copy_file does not create missing folders, so the bin folder has to exist first.
    fs::create_directories(alone.parent_path());
    fs::copy_file(CORVCLI_BIN, alone);
    // A hundred bytes are more than the 64 of a 64-bit ELF header, so the loader reads a whole
    // header and rejects its content. The empty file stops it earlier, with "file too short".
    testing::write_text(home / "notes.so", std::string(100, 'x'));
    testing::write_text(home / "empty.so", "");

    const std::string alone_module = (alone.parent_path() / "corvcli-js.so").string();
    const std::string from_variable = "; check CORVCLI_JS_MODULE\n";
    struct Case {
        const char* name;
        std::string variable;  // CORVCLI_JS_MODULE, unset when empty
        std::string program;
        std::string err;
    };
    const Case cases[] = {
        {"not beside the program", "", alone.string(),
         "error: compiling the module: cannot load the JavaScript engine " + alone_module +
             ": cannot open shared object file: No such file or directory; reinstall corvcli\n"},
        {"a missing file", (home / "gone.so").string(), "",
         "error: compiling the module: cannot load the JavaScript engine " + (home / "gone.so").string() +
             ": cannot open shared object file: No such file or directory" + from_variable},
        {"not ELF", (home / "notes.so").string(), "",
         "error: compiling the module: cannot load the JavaScript engine " + (home / "notes.so").string() +
             ": invalid ELF header" + from_variable},
        {"an empty file", (home / "empty.so").string(), "",
         "error: compiling the module: cannot load the JavaScript engine " + (home / "empty.so").string() +
             ": file too short" + from_variable},
        {"another library", CV_FOREIGN_MODULE, "",
         "error: compiling the module: " + std::string(CV_FOREIGN_MODULE) +
             " is not the JavaScript engine of this corvcli" + from_variable},
    };
    const std::vector<std::vector<std::string>> commands = {
        {"journey", "import-chrome", "login", "rec.json"},
        {"telegraf-parse", "--version", "1.30.0", "--parser", "csv", "--config", "parser.toml", "sample"},
        {"vector-vrl", "--version", "0.39.0", "--program", "p.vrl", "e.json"},
    };
    for (const auto& c : cases) {
        // env lives across the cases, so the variable is erased rather than left over from an
        // earlier one. The first case relies on this to make the program look beside itself.
        if (c.variable.empty()) env.erase("CORVCLI_JS_MODULE");
        else env["CORVCLI_JS_MODULE"] = c.variable;
        for (const auto& args : commands) {
            const Result r = run_binary({args, "", env, work.path().string(), std::nullopt, c.program});
            const std::string what = std::string(c.name) + ": " + args[0];
            EXPECT_EQ(r.signal, 0) << what;
            EXPECT_EQ(r.status, 1) << what;
            // The import has no host around the engine, so no host's context.
            std::string expected = c.err;
            // For journey, "error: compiling the module: cannot load ..." becomes "error: cannot
            // load ...", and the rest of the line stays as it is.
            if (args[0] == "journey") expected.replace(0, std::string("error: compiling the module: ").size(), "error: ");
            EXPECT_EQ(r.err, expected) << what;
            EXPECT_EQ(r.out, "") << what;
        }
    }
    // Checked after the loops, so it covers the five failed imports together: none may leave an
    // output folder behind.
    EXPECT_FALSE(fs::exists(work / "journeys"));
}

}  // namespace
}  // namespace corvcli::e2e
