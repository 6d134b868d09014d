#include "di-rivuvid/import.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cv-spec/document.hpp"
#include "cv-spec/file.hpp"

namespace {

using namespace di_rivuvid::import;
using nlohmann::json;

// A file that cannot be opened reads as empty input, on which json::parse throws, so a missing
// fixture fails the test.
json read_fixture(const std::string& name) {
    std::ifstream in(std::string(CV_TEST_DATA) + "/di-rivuvid/data/" + name);
    return json::parse(in);
}

// The two unset options leave the interval and the selector to the importer's defaults, 5m and
// role=synthetic-runner.
ChromeImportOptions options(std::string name = "login") { return {std::move(name), "web", std::nullopt, std::nullopt}; }

// The script of an accepted journey file.
std::string script_of(const ImportedJourney& journey) {
    // A rejected file records a failure with its first diagnostic and yields an empty script, so a
    // missing value is never read.
    auto checked = cv_spec::file::check_file(journey.file, journey.text);
    EXPECT_TRUE(checked.ok()) << (checked.diagnostics.empty() ? "" : checked.diagnostics.front().message);
    if (!checked.ok()) return {};
    return cv_spec::objects::to_json(checked.value->object)["spec"]["script"].get<std::string>();
}

json recording(json steps, std::string title = "T") {
    // nlohmann turns a list of pairs that start with strings into an object, which is how the JSON
    // in these tests is written.
    return {{"title", std::move(title)}, {"steps", std::move(steps)}};
}

// With no title to go by, this page is labelled by host and path, "a.example/", the label
// StepConversions expects in front of its own lines.
const json navigate = {{"type", "navigate"}, {"url", "https://a.example/"}};

TEST(ImportChrome, ConvertsARecorderExport) {
    const ImportedJourney journey = import_chrome(options(), read_fixture("login.recording.json"));
    EXPECT_EQ(journey.file, "journeys/login.toml");
    // The best selector becomes the argument, and the others are listed in the comment above the
    // call. The line feed and U+2028 in the help link's selector have to be escaped there, since
    // either would end the comment and turn the rest into code. The password is replaced by
    // app.secret, and the value in the step from another frame is shown as an ellipsis.
    EXPECT_EQ(script_of(journey),
              "// Imported from Chrome Recorder: \"Login\"\n"
              "\n"
              "app.step(\"Sign in\");\n"
              "// alternatives: #email | xpath///*[@id=\"email\"] | pierce/#email\n"
              "app.click({ role: \"textbox\", name: \"Email\" });\n"
              "// alternatives: #email\n"
              "app.fill({ role: \"textbox\", name: \"Email\" }, \"jane@example.com\");\n"
              "// alternatives: #Password\n"
              "// TODO(import): the recorded password was dropped; name its Secret in spec.secrets: "
              "password = { secretRef = \"\u2026\" }\n"
              "app.fill({ name: \"PASSWORD\" }, app.secret(\"password\"));\n"
              "app.press(\"Enter\");\n"
              "\n"
              "app.step(\"Account\");\n"
              "app.waitFor({ url: \"https://shop.example.com/account\" });\n"
              "app.waitFor({ text: \"Welcome\" });\n"
              "// TODO(import): conditions not converted: operator, count\n"
              "// TODO(import): {\"frame\":[0],\"offsetX\":1,\"offsetY\":1,\"selectors\":[[\"#accept\"]],"
              "\"target\":\"main\",\"type\":\"click\"}\n"
              "// TODO(import): {\"frame\":[1],\"selectors\":[[\"#pwd\"]],\"target\":\"main\",\"type\":\"change\","
              "\"value\":\"\u2026\"}\n"
              "// alternatives: a.help\\nsecond\\u2028line\n"
              "app.click({ name: \"Help\" });\n"
              "// TODO(import): {\"selectors\":[[\"#menu\"]],\"target\":\"main\",\"type\":\"hover\"}\n"
              "// TODO(import): recordings contain no assertions; name the main heading and assert what this "
              "journey proves\n"
              "app.waitFor({ role: \"heading\" });\n");
    // Warnings about steps come first and count the recording's steps from 1. The last three
    // concern the journey as a whole: assertions, hosts and selector.
    EXPECT_EQ(journey.warnings,
              (std::vector<std::string>{
                  "step 5: password value dropped; the script fills app.secret(\"password\")",
                  "step 8: waitForElement conditions not converted (operator, count)",
                  "step 9: runs in another frame or target",
                  "step 10: runs in another frame or target",
                  "step 12: hover is not converted",
                  "the recording has no assertions: a waitFor on the last page's main heading was added; name it and "
                  "add assertions",
                  "allowHosts lists the recorded pages' hosts (shop.example.com): add the hosts their scripts, styles "
                  "and APIs load from; a run lists the requests it blocked in its output",
                  "selector defaults to matchLabels role=synthetic-runner: adjust it to the runners that should run "
                  "this journey",
              }));
    EXPECT_EQ(journey.typed_values, (std::vector<TypedValue>{{7, "{ role: \"textbox\", name: \"Email\" }", 16}}));
    EXPECT_EQ(journey.dropped_passwords, 2u);
    EXPECT_EQ(journey.text.find("hunter2"), std::string::npos);
    EXPECT_EQ(journey.text.find("s3cret"), std::string::npos);

    const auto checked = cv_spec::file::check_file(journey.file, journey.text);
    ASSERT_TRUE(checked.ok());
    const json spec = cv_spec::objects::to_json(checked.value->object)["spec"];
    EXPECT_EQ(spec["browser"]["startUrl"], "https://shop.example.com/login?next=%2F");
    EXPECT_EQ(spec["browser"]["allowHosts"], json::array({"shop.example.com"}));
    EXPECT_EQ(spec["browser"]["viewport"], (json{{"height", 720}, {"width", 1280}}));
    EXPECT_EQ(spec["interval"], "5m");
    EXPECT_EQ(spec["timeout"], "30s");
    EXPECT_EQ(spec["selector"], (json{{"matchLabels", {{"role", "synthetic-runner"}}}}));
    // The importer already writes the checker's canonical form, so formatting the file would
    // change nothing.
    EXPECT_EQ(checked.value->canonical, journey.text);
    EXPECT_NE(journey.text.find("description = \"Imported from Chrome Recorder: Login\""), std::string::npos);
}

TEST(ImportChrome, Failures) {
    struct Case {
        ChromeImportOptions options;
        json recording;
        ImportError::Kind kind;
        std::string text;
    };
    // The interval is kept as given until the journey is checked, so a bad one is reported as an
    // invalid journey and not as an invalid recording.
    ChromeImportOptions bad_interval = options();
    bad_interval.interval = "soon";
    // The first case has a bad name and no steps, and the error is about the name, so the name is
    // checked first. Steps given as an object count as no steps, and a navigate step without a url
    // does not count as a navigate step. Kind::Recording is for the input's shape, Kind::Journey
    // for a name, interval or start URL that a journey may not have.
    const Case cases[] = {
        {options("Bad\tName"), json::object(), ImportError::Kind::Journey,
         "invalid journey: invalid journey name \"Bad\\tName\""},
        {options(), json::array(), ImportError::Kind::Recording, "invalid recording: no steps"},
        {options(), {{"steps", {{"a", 1}}}}, ImportError::Kind::Recording, "invalid recording: no steps"},
        {options(), recording(json::array()), ImportError::Kind::Recording,
         "invalid recording: the recording has no navigate step"},
        {options(), recording({{{"type", "click"}, {"selectors", {"#a"}}}, {{"type", "navigate"}}}),
         ImportError::Kind::Recording, "invalid recording: the recording has no navigate step"},
        {bad_interval, recording({navigate}), ImportError::Kind::Journey, "invalid journey: invalid duration \"soon\""},
        {options(), recording({{{"type", "navigate"}, {"url", "ftp://a.example/"}}}), ImportError::Kind::Journey,
         "invalid journey: startUrl must be an http(s) URL"},
    };
    for (const auto& c : cases) {
        try {
            import_chrome(c.options, c.recording);
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const ImportError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(e.full_text(), c.text);
        }
    }
}

// The shared navigate step is step 1, so a case's own steps are numbered from 2 in its warnings.
TEST(ImportChrome, StepConversions) {
    struct Case {
        const char* what;
        json steps;  // after a first navigate step
        // These are the lines between the fixed start of the script and the closing heading check.
        std::vector<std::string> lines;
        // The three general warnings are cut off before the comparison, so they are not listed
        // here.
        std::vector<std::string> warnings;
    };
    // This event has neither url nor title. It still marks a new page, whose label falls back to
    // "page"; the second one becomes "page (2)" so that labels stay distinct.
    const json page_event = {{"type", "navigation"}};
    // A keyDown and a keyUp make a press only when their keys match. A condition such as
    // properties is listed as not converted even when it is null, as its presence counts. A
    // viewport needs a positive whole width and a height. In the chains case "#b" and "#c" both
    // rank 2 and the first wins; the others follow by rank: "#c" with 2, the chain with 4 and the
    // bare "aria/" with 5. A change without a value fills in an empty string.
    const Case cases[] = {
        {"second navigate",
         {{{"type", "navigate"}, {"url", "https://b.example/x?q#f"}}},
         {"", "app.step(\"b.example/x\");", "app.navigate(\"https://b.example/x?q#f\");"},
         {}},
        {"double click and hidden wait",
         {{{"type", "doubleClick"}, {"selectors", {"#a"}}},
          {{"type", "waitForElement"}, {"selectors", {{"xpath//p"}}}, {"visible", false}, {"properties", nullptr}}},
         {"app.click({ css: \"#a\" }, { count: 2 });", "app.waitFor({ xpath: \"/p\" }, { state: \"hidden\" });",
          "// TODO(import): conditions not converted: properties"},
         {"step 3: only an XPath or pierce selector ({ xpath: \"/p\" }); prefer a role and name",
          "step 3: waitForElement conditions not converted (properties)"}},
        {"keys that do not pair",
         {{{"type", "keyDown"}, {"key", "a"}}, {{"type", "keyUp"}, {"key", "b"}}},
         {"// TODO(import): {\"key\":\"a\",\"type\":\"keyDown\"}", "// TODO(import): {\"key\":\"b\",\"type\":\"keyUp\"}"},
         {"step 2: keyDown without a matching keyUp", "step 3: keyUp is not converted"}},
        {"no type, no selector, no url",
         {{{"x", 1}}, {{"type", "click"}, {"selectors", {1, json::array({2})}}}, {{"type", "navigate"}}},
         {"// TODO(import): {\"x\":1}", "// TODO(import): {\"selectors\":[1,[2]],\"type\":\"click\"}",
          "// TODO(import): {\"type\":\"navigate\"}"},
         {"step 2: this step is not converted", "step 3: no selector", "step 4: navigate without url"}},
        {"viewports",
         {{{"type", "setViewport"}, {"width", 0}, {"height", 1}},
          {{"type", "setViewport"}, {"width", 1.5}, {"height", 1}},
          {{"type", "setViewport"}, {"width", 10}}},
         {"// TODO(import): {\"height\":1,\"type\":\"setViewport\",\"width\":0}",
          "// TODO(import): {\"height\":1,\"type\":\"setViewport\",\"width\":1.5}",
          "// TODO(import): {\"type\":\"setViewport\",\"width\":10}"},
         {"step 2: viewport without size", "step 3: viewport without size", "step 4: viewport without size"}},
        {"labels repeat and a bare event",
         {{{"type", "click"}, {"selectors", {"#a"}}, {"assertedEvents", json::array({page_event})}},
          {{"type", "click"}, {"selectors", {"#a"}}, {"assertedEvents", json::array({page_event})}}},
         {"app.click({ css: \"#a\" });", "", "app.step(\"page\");", "app.click({ css: \"#a\" });", "",
          "app.step(\"page (2)\");"},
         {}},
        {"chains, bare aria and equal ranks",
         {{{"type", "click"}, {"selectors", {{"pierce/#host", "pierce/#inner"}, "aria/", "#b", "#c"}}}},
         {"// alternatives: #c | pierce/#host >> pierce/#inner | aria/", "app.click({ css: \"#b\" });"},
         {}},
        {"empty value",
         {{{"type", "change"}, {"selectors", {"#q"}}}},
         {"app.fill({ css: \"#q\" }, \"\");"},
         {}},
    };
    for (const auto& c : cases) {
        json steps = json::array({navigate});
        // The steps are added one at a time so that they follow the navigate step; pushing the
        // array itself would nest it.
        for (const auto& step : c.steps) steps.push_back(step);
        const ImportedJourney journey = import_chrome(options(), recording(steps));
        const std::string script = script_of(journey);
        std::string expected = "// Imported from Chrome Recorder: \"T\"\n\napp.step(\"a.example/\");\n";
        for (const auto& line : c.lines) expected += line + "\n";
        expected += "// TODO(import): recordings contain no assertions; name the main heading and assert what this "
                    "journey proves\napp.waitFor({ role: \"heading\" });\n";
        EXPECT_EQ(script, expected) << c.what;
        // This relies on the importer ending with exactly three general warnings, which holds
        // because options() sets no selector. With a selector there would be two, and a step's
        // warning would be cut off.
        const std::vector<std::string> step_warnings(journey.warnings.begin(), journey.warnings.end() - 3);
        EXPECT_EQ(step_warnings, c.warnings) << c.what;
    }
}

TEST(ImportChrome, EarlyInputOptionsAndTitle) {
    ChromeImportOptions opts = options();
    opts.interval = "1m";
    opts.selector = json{{"matchLabels", {{"site", "eu"}}}};
    // The click and the change come before the navigate step, so there is no page yet to label
    // them with.
    const json steps = {{{"type", "click"}, {"selectors", {"#a"}}},
                        {{"type", "change"}, {"selectors", {"#b"}}, {"value", "h\u00e9"}},
                        navigate};
    const ImportedJourney journey = import_chrome(opts, recording(steps, ""));
    EXPECT_EQ(journey.warnings.front(), "step 1: input before the first navigation");
    // Both early steps share one warning, which names the first. The notes on assertions and hosts
    // make up the three.
    EXPECT_EQ(journey.warnings.size(), 3u);  // once only; no selector warning
    EXPECT_EQ(journey.typed_values, (std::vector<TypedValue>{{3, "{ css: \"#b\" }", 2}}));
    EXPECT_TRUE(script_of(journey).starts_with("// Imported from Chrome Recorder: \"\"\n"));
    // An empty title still appears in the script's first comment, but the file gets no description
    // from it.
    EXPECT_EQ(journey.text.find("description"), std::string::npos);
    EXPECT_NE(journey.text.find("interval = \"1m\""), std::string::npos);
    EXPECT_NE(journey.text.find("site = \"eu\""), std::string::npos);
}

TEST(ImportChrome, LineSeparatorsStayEscapedInScripts) {
    const json steps = {navigate, {{"type", "keyDown"}, {"key", "\u2028"}}, {{"type", "keyUp"}, {"key", "\u2028"}}};
    const ImportedJourney journey = import_chrome(options(), recording(steps));
    // The key must appear as the six characters of its escape, not as the raw separator. The
    // matching keyDown and keyUp have become one press.
    EXPECT_NE(script_of(journey).find("app.press(\"\\u2028\");"), std::string::npos);
    EXPECT_EQ(journey.warnings.back(),
              "selector defaults to matchLabels role=synthetic-runner: adjust it to the runners that should run this "
              "journey");
}

TEST(ConvertSelector, FormsAndRanks) {
    struct Case {
        std::vector<std::string> parts;
        di_rivuvid::api::Locator locator;
        // Lower is better: role or name 0, text 1, CSS 2, XPath or pierce 3, a chain 4 and a bare
        // "aria/" 5.
        int rank;
    };
    using namespace di_rivuvid::api;
    // Only a complete [role="..."] at the very end gives the role. An earlier one stays in the
    // name, and so does an unfinished one. Prefixes are cut after their first slash, which is why
    // "xpath//a" becomes "/a". A chain keeps its last part as a pierce selector.
    const Case cases[] = {
        {{"aria/Save[role=\"button\"]"}, Role{"button", "Save"}, 0},
        {{"aria/[role=\"button\"]"}, Role{"button", std::nullopt}, 0},
        {{"aria/Save"}, Role{std::nullopt, "Save"}, 0},
        {{"aria/a[role=\"x\"]b[role=\"y\"]"}, Role{"y", "a[role=\"x\"]b"}, 0},
        {{"aria/x[role=\"]"}, Role{std::nullopt, "x[role=\"]"}, 0},
        {{"aria/"}, Css{"aria/"}, 5},
        {{"text/"}, Text{""}, 1},
        {{"text/Go on"}, Text{"Go on"}, 1},
        {{"#id > a"}, Css{"#id > a"}, 2},
        {{"xpath//a"}, XPath{"/a"}, 3},
        {{"pierce/#x"}, Pierce{"#x"}, 3},
        {{"#host", "#inner"}, Pierce{"#inner"}, 4},
        {{"pierce/#host", "pierce/#inner"}, Pierce{"#inner"}, 4},
    };
    for (const auto& c : cases) {
        const SelectorCandidate got = convert_selector(c.parts);
        EXPECT_EQ(got.locator, c.locator) << c.parts.front();
        EXPECT_EQ(got.rank, c.rank) << c.parts.front();
    }
    // The text keeps the whole chain, although the locator uses just its end; this is the form
    // that the alternatives comments show.
    EXPECT_EQ(convert_selector(std::vector<std::string>{"a", "b", "c"}).text, "a >> b >> c");
}

TEST(ImportHelpers, PageNamesEventsAndLiterals) {
    EXPECT_EQ(page_name(std::string("Home"), "https://x.example/a"), "Home");
    // The host is put in lower case, the "." segment is resolved, and the port, query and fragment
    // are dropped. A title, as in the line above, comes before all of this.
    EXPECT_EQ(page_name(std::nullopt, "https://X.example:8443/a/./b?q=1#f"), "x.example/a/b");
    EXPECT_EQ(page_name(std::nullopt, "https://x.example"), "x.example/");
    // This URL has no host, so its path is the name. Text that is no URL at all is kept whole.
    EXPECT_EQ(page_name(std::nullopt, "about:blank"), "blank");
    EXPECT_EQ(page_name(std::nullopt, "not a url"), "not a url");

    // Entries that are not navigation events are skipped, and the first that is one decides. Its
    // empty url and its title of a space and a no-break space count as missing, and the later
    // event with a url is not consulted.
    const json step = {{"assertedEvents",
                        {1, {{"type", "other"}}, {{"type", "navigation"}, {"url", ""}, {"title", " \u00a0"}},
                         {{"type", "navigation"}, {"url", "https://late.example/"}}}}};
    EXPECT_EQ(navigation_event(step), (NavigationEvent{std::nullopt, std::nullopt}));
    EXPECT_EQ(navigation_event(json{{"assertedEvents", {{{"type", "navigation"}, {"url", "u"}, {"title", " T "}}}}}),
              (NavigationEvent{"u", "T"}));
    // No event at all is a different answer from the event without url and title above.
    EXPECT_EQ(navigation_event(json{{"type", "click"}}), std::nullopt);

    // Both line separators are escaped along with quotes, backslashes and control characters,
    // while the slash and é are left as they are.
    EXPECT_EQ(js_string("a\"b\\c\n\u2028\u2029/é\x01"), "\"a\\\"b\\\\c\\n\\u2028\\u2029/é\\u0001\"");
}

}  // namespace
