/*
 * Feeds small JSON layers to the check of template uses and compares the findings, flattened to
 * text, with the expected list, order included. The helpers stack up: with() wraps parameter
 * values in a use of nginx, one_use() wraps a use in a patch, and check_uses() merges that patch
 * over a base layer, reads it as a layer object and runs the check. A test enters at the level
 * that suits it. Findings{} as the expectation means that the check reports nothing.
 */
#include "cv-spec/bodies.hpp"
#include "cv-spec/template_uses.hpp"

#include "objects_testing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nlohmann::json;
using Findings = std::vector<std::string>;

// The findings of a Layer body: a telegraf layer for every host with `patch`
// laid over it. One finding a line, "code | message | key path".
Findings check_uses(const std::string& patch) {
    json spec = {{"agentKind", "telegraf"}, {"precedence", 400}, {"selector", json::object()}};
    // A merge patch replaces single members and keeps the rest, so a test can turn agentKind into
    // "vector" while precedence and selector stay as set above.
    spec.merge_patch(parse_json(patch));
    std::vector<cv_spec::Diagnostic> findings;
    cv_spec::template_::check_uses("layers/web.toml", cv_spec::objects::read_layer(spec), findings);
    Findings lines;
    for (const auto& d : findings) {
        // Comparing whole diagnostics also ties down the file name, which the flattened line
        // leaves out. Each finding has to carry a key path, since d.path is dereferenced here.
        EXPECT_EQ(d, cv_spec::Diagnostic::with_file(d.code, d.message, "layers/web.toml").at_path(*d.path));
        lines.push_back(d.code + " | " + d.message + " | " + *d.path);
    }
    return lines;
}

// A layer whose one use `name` has the body `use`.
std::string one_use(const std::string& name, const std::string& use) {
    // The name goes into the JSON unescaped, so it must not hold a quote or a backslash.
    return R"({"uses": {")" + name + R"(": )" + use + "}}";
}

// A layer whose use web of the template nginx is given `with`.
std::string with(const std::string& values) { return one_use("web", R"({"template": "nginx", "with": )" + values + "}"); }

const std::string pattern = " must match [a-z0-9][a-z0-9_-]*, at most 63 characters";

TEST(CheckUses, LayersWithoutFaults) {
    EXPECT_EQ(check_uses("{}"), Findings{});
    // The second label is a parameter name and then a key inside its value; with the number 5 it
    // is a plain value and no host label.
    EXPECT_EQ(check_uses(R"({"useDefaults": {"tags": {"env": "prod"}, "alertLabels": {"team": "ops"}},
                        "uses": {"web": {"template": "nginx", "tags": {"service": "web"},
                                         "with": {"port": 80, "site": {"label": "region"}, "label": {"label": 5},
                                                  "upstreams": {"targets": "web-backends", "where": {"dc": {"label": "dc"}},
                                                                "format": "{address}:8080"}}}}})"),
              Findings{});
}

TEST(CheckUses, UseNames) {
    // 63 characters is the longest name that passes; the list below has the same name one
    // character longer.
    for (const std::string& name : std::vector<std::string>{"a", "web-1", "x_9", std::string(63, 'a')}) {
        EXPECT_EQ(check_uses(one_use(name, R"({"template": "nginx"})")), Findings{}) << name;
    }
    // A dash or underscore is refused at either end, so web- and web_ fail although their
    // characters are all permitted. The empty name is reported too, and its key path then ends in
    // a bare dot.
    for (const std::string& name : std::vector<std::string>{"web-", "_web", "-web", "Web", "web.1", "", "web_", std::string(64, 'a')}) {
        EXPECT_EQ(check_uses(one_use(name, R"({"template": "nginx"})")),
                  Findings{"template.use_name | use name \"" + name + "\"" + pattern + " | spec.uses." + name})
            << name;
    }
}

TEST(CheckUses, FindingsOfOneUseInStepOrder) {
    // A fault does not end the check: name, template, tags and then the parameters a and b each
    // add their finding. The key path stops at the use, so the message has to name the parameter,
    // as in with.a.
    EXPECT_EQ(check_uses(one_use("Web", R"({"template": "Nginx", "tags": {"host": "x"},
                                       "with": {"a": {"label": "Region"}, "b": {"targets": "x", "filter": 1}}})")),
              (Findings{"template.use_name | use name \"Web\"" + pattern + " | spec.uses.Web",
                        R"(spec.invalid_name | invalid template name "Nginx" | spec.uses.Web)",
                        R"(template.tag | tag "host" is reserved | spec.uses.Web)",
                        R"(spec.invalid_label | with.a: invalid label key "Region" | spec.uses.Web)",
                        R"(targets.ref | with.b: unknown key "filter" (targets, where, format) | spec.uses.Web)"}));
}

TEST(CheckUses, DefaultsCountForEveryUse) {
    // A vector layer with a default tag: once for the defaults, once for each use.
    EXPECT_EQ(check_uses(R"({"agentKind": "vector", "useDefaults": {"tags": {"env": "prod"}},
                        "uses": {"a": {"template": "t"}, "b": {"template": "t"}}})"),
              (Findings{"template.tags_telegraf | tags and alertLabels of uses are for telegraf layers | spec.useDefaults",
                        "template.tags_telegraf | tags and alertLabels of uses are for telegraf layers | spec.uses.a",
                        "template.tags_telegraf | tags and alertLabels of uses are for telegraf layers | spec.uses.b"}));
    // A use's own valid value hides a faulty default.
    const std::string long_value(257, 'x');
    // Use a inherits the refused value of 257 characters and is reported along with the defaults;
    // b lays prod over it and has no finding.
    EXPECT_EQ(check_uses(R"({"useDefaults": {"tags": {"env": ")" + long_value + R"("}},
                        "uses": {"a": {"template": "t"}, "b": {"template": "t", "tags": {"env": "prod"}}}})"),
              (Findings{R"(spec.invalid_tag | invalid tag or label "env" | spec.useDefaults)",
                        R"(spec.invalid_tag | invalid tag or label "env" | spec.uses.a)"}));
    // Alert labels of the defaults meet the tags of a use.
    EXPECT_EQ(check_uses(R"({"useDefaults": {"alertLabels": {"team": "ops"}},
                        "uses": {"a": {"template": "t", "tags": {"team": "web"}}}})"),
              Findings{R"(template.tag | "team" is both a tag and an alert label | spec.uses.a)"});
}

TEST(CheckUses, WithValues) {
    struct Case {
        const char* what;
        std::string values;
        Findings findings;
    };
    // An object counts as a host label when label is its one key and holds a string: the number 5,
    // or a further key x, makes it a plain value, and then "Region" goes unchecked. The key
    // targets is enough to make a target-set reference, so a 5 there is a finding. This holds for
    // the parameter itself and not for the elements of an array, which is why m stays silent.
    const Case cases[] = {
        {"host label with an upper-case key", R"({"site": {"label": "Region"}})",
         {R"(spec.invalid_label | with.site: invalid label key "Region" | spec.uses.web)"}},
        {"host label with a good key", R"({"site": {"label": "region"}})", {}},
        {"label that is no string", R"({"site": {"label": 5}})", {}},
        {"label with a further key", R"({"site": {"label": "Region", "x": 1}})", {}},
        {"bad target-set name", R"({"dns": {"targets": "DNS"}})",
         {"targets.ref | with.dns: targets names a target set | spec.uses.web"}},
        {"bad format", R"({"dns": {"targets": "dns", "format": "address}"}})",
         {R"(targets.ref | with.dns: format "address}": a single } (write }}) | spec.uses.web)"}},
        {"where reads bad host labels, literals are left alone",
         R"({"dns": {"targets": "dns", "where": {"a": "DC", "b": {"label": "DC"}, "c": {"label": "-x"}}}})",
         {R"(spec.invalid_label | with.dns: invalid label key "DC" | spec.uses.web)",
          R"(spec.invalid_label | with.dns: invalid label key "-x" | spec.uses.web)"}},
        {"parameters in name order",
         R"({"z": {"label": "Z"}, "a": {"targets": 5}, "m": [{"targets": 5}]})",
         {"targets.ref | with.a: targets names a target set | spec.uses.web",
          R"(spec.invalid_label | with.z: invalid label key "Z" | spec.uses.web)"}},
    };
    // The description tells which row failed, since all rows share this line.
    for (const auto& c : cases) EXPECT_EQ(check_uses(with(c.values)), c.findings) << c.what;
}

}  // namespace
