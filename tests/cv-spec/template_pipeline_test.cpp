/*
 * Takes three TOML files that belong together through check_file and compares the sorted findings.
 * The good texts are shared constants; a test for faults copies one, edits it with with_change and
 * passes it to findings_of. Each call sees a single path and text, so the references between the
 * files are not followed here. The test of the good files also feeds the canonical text back in,
 * to show that it is stable.
 */
#include "cv-spec/file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A template, a layer that uses it and the target set the use refers to,
// each checked as a whole file: text, document, validation, canonical text.
namespace {

using Findings = std::vector<std::string>;

// Ends with a blank line after the metadata table, so the caller's text can go straight on with
// its [spec] table.
std::string head(const std::string& kind, const std::string& name) {
    return "apiVersion = \"v1alpha1\"\nkind = \"" + kind + "\"\n\n[metadata]\nname = \"" + name +
           "\"\nowner = \"team-web\"\n\n";
}

// The keys of the instances are quoted because TOML would otherwise split them at the dots into
// nested tables. The fault test relies on links within this text: inputs.nginx refers to port, and
// the expression of Errors contains $window.
const std::string nginx_template = head("Template", "nginx") + R"([spec]
agentKind = "telegraf"
useTag = "service"

[spec.params.port]
type = "integer"
default = 80

[spec.params.maxErrors]
type = "number"
alert = true

[spec.params.upstreams]
type = "list"

[spec.instances."inputs.nginx"]
options = { urls = [{ param = "port", format = "http://localhost:{}/status" }] }

[spec.instances."inputs.http_response.upstream"]
forEach = { param = "upstreams", tag = "upstream" }
options = { urls = [{ each = true }] }

[spec.alerts.Errors]
expr = "rate(nginx_errors_total[$window]) > $param.maxErrors"
window = "5m"
for = "10m"
labels = { severity = "page" }

[spec.alerts.Gone]
absent = "nginx_requests"
window = "15m"
for = "0"
)";

// The alert label team comes from useDefaults but is held against the tags of each use, so a tag
// named team in the use web would clash with it.
const std::string web_layer = head("Layer", "web") + R"([spec]
precedence = 400
agentKind = "telegraf"
selector = {}

[spec.useDefaults]
alertLabels = { team = "web" }

[spec.uses.web]
template = "nginx"
tags = { service = "web" }

[spec.uses.web.with]
port = 8080
maxErrors = 0.5
upstreams = { targets = "web-backends", where = { dc = { label = "dc" } }, format = "{address}:8080" }
)";

const std::string backends = head("Targets", "web-backends") + R"([spec]
attrs = { dc = "labels.dc" }
max = 500

[spec.source.hosts]
selector = { matchLabels = { role = "web" } }
)";

Findings findings_of(const std::string& path, const std::string& text) {
    const auto checked = cv_spec::file::check_file(path, text);
    Findings out;
    // The path is optional in a finding; "-" stands in where there is none.
    for (const auto& d : checked.diagnostics) out.push_back(d.code + " | " + d.message + " | " + d.path.value_or("-"));
    return out;
}

// Replaces the one occurrence of `from` in `text`.
std::string with_change(std::string text, const std::string& from, const std::string& to) {
    // Only the first match is replaced, so `from` has to be unique: window = "5m" is, since the
    // other alert has "15m". If nothing matches, the expectation fails and replace then throws
    // std::out_of_range, which ends the test instead of checking an unchanged text.
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

TEST(TemplatePipeline, ATemplateItsUseAndItsTargetSetAreAccepted) {
    // The first element spells out std::pair so that the type of the list can be deduced; the bare
    // braces after it then convert to that type.
    for (const auto& [path, text] : {std::pair{"templates/nginx.toml", nginx_template}, {"layers/web.toml", web_layer},
                                     {"targets/web-backends.toml", backends}}) {
        const auto checked = cv_spec::file::check_file(path, text);
        EXPECT_TRUE(checked.ok()) << path << ": " << testing::PrintToString(checked.diagnostics);
        // Without a value there is no canonical text to go on with, but the remaining files are
        // still checked.
        if (!checked.ok()) continue;
        // The canonical text is itself a file that passes, unchanged.
        const auto again = cv_spec::file::check_canonical(path, checked.value->canonical);
        // ASSERT leaves the test here, as the next line reads a value that exists only on success.
        ASSERT_TRUE(again.ok()) << path << ": " << testing::PrintToString(again.diagnostics);
        EXPECT_EQ(*again.value, checked.value->canonical) << path;
    }
}

// check_file orders by message, unlike check_template, which reports step by step. The three edits
// bring five findings: the window is reported as a duration and in the rule, and renaming port
// also breaks the reference to it in inputs.nginx.
TEST(TemplatePipeline, FaultsOfATemplateComeSortedByMessage) {
    std::string text = with_change(nginx_template, "window = \"5m\"", "window = \"5x\"");
    text = with_change(text, "tag = \"upstream\"", "tag = \"service\"");
    text = with_change(text, "[spec.params.port]", "[spec.params.9port]");
    EXPECT_EQ(findings_of("templates/nginx.toml", text),
              (Findings{
                  // $window stands in the expression too: the parser stops there first.
                  "template.promql | alert Errors: invalid number or duration \"5x\" at 1:26 | spec.alerts.Errors",
                  R"(spec.invalid_duration | alert Errors: invalid window "5x" | spec.alerts.Errors.window)",
                  R"(template.tag | inputs.http_response.upstream: invalid or reserved forEach tag "service" | spec.instances."inputs.http_response.upstream")",
                  R"(template.reference | inputs.nginx: no parameter "port" | spec.instances."inputs.nginx")",
                  R"(template.param_name | parameter name "9port" must match [A-Za-z][A-Za-z0-9_]* | spec.params.9port)",
              }));
}

TEST(TemplatePipeline, FaultsOfAUseComeWithTheLayerRules) {
    // This header and the one for its "with" table have to change together, or the text would
    // declare two uses, Web and web.
    std::string text = with_change(web_layer, "[spec.uses.web]", "[spec.uses.Web]");
    text = with_change(text, "[spec.uses.web.with]", "[spec.uses.Web.with]");
    text = with_change(text, "{ label = \"dc\" }", "{ label = \"DC\" }");
    text = with_change(text, "\"{address}:8080\"", "\"{address}:8080}\"");
    text = with_change(text, "tags = { service = \"web\" }", "tags = { team = \"web\" }");
    text = with_change(text, "name = \"web\"", "name = \"Web\"");
    // The quotation mark that opens the message about team sorts before letters, which puts it
    // first. The label DC brings no finding of its own in this list.
    EXPECT_EQ(findings_of("layers/web.toml", text),
              (Findings{
                  R"(template.tag | "team" is both a tag and an alert label | spec.uses.Web)",
                  R"(spec.invalid_name | invalid Layer name "Web" | metadata.name)",
                  R"(template.use_name | use name "Web" must match [a-z0-9][a-z0-9_-]*, at most 63 characters | spec.uses.Web)",
                  R"(targets.ref | with.upstreams: format "{address}:8080}": a single } (write }}) | spec.uses.Web)",
              }));
}

TEST(TemplatePipeline, FaultsOfATargetSet) {
    // 20001 is the first value above the upper limit of 20000.
    std::string text = with_change(backends, "max = 500", "max = 20001");
    // Gives the source a connection beside its hosts, which exclude each other. The list below has
    // that one finding for the source and none about the network.
    text = with_change(text, "[spec.source.hosts]", "[spec.source]\nconnection = \"ipam\"\nnetworks = [\"010.0.0.0/8\"]\n\n[spec.source.hosts]");
    EXPECT_EQ(findings_of("targets/web-backends.toml", text),
              (Findings{
                  "targets.max | max is 1 to 20000 | spec.max",
                  "targets.source | source names a connection (with an Infoblox query or for pushes) or hosts, not both | "
                  "spec.source",
              }));
}

}  // namespace
