/*
 * Builds spec files as TOML text in memory, each paired with the path it belongs under.
 * `generate_tree` picks a kind from the index, the kind's builder opens with `head` and appends
 * its own tables, and path and text go into one `SpecFile`. Nothing but the index feeds the
 * values, so equal counts give equal trees. The benchmark and the tree writer both put these texts
 * through the spec check and throw when one fails, so a change to a builder must keep its text
 * valid.
 */
#pragma once

// The spec files of a generated working copy: `count` files of every kind,
// mostly layers with instances and comments, as a real working copy holds.
// Shared by the in-process benchmark and the tree writer of the whole-check
// comparison.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cv_bench::spec_tree {

// `path` is relative to the root of the tree; the tree writer joins it to its own root.
struct SpecFile {
    std::string path;
    std::string text;
};

inline std::string n(std::size_t i) { return std::to_string(i); }

// Ends with the [metadata] table still open, so a caller can add keys to it before starting
// [spec]; `layer` puts its labels there.
inline std::string head(std::string_view kind, const std::string& name, const std::string& owner) {
    return "# generated for the benchmark\napiVersion = \"v1alpha1\"\nkind = \"" + std::string(kind) +
           "\"\n\n[metadata]\nname = \"" + name + "\"\nowner = \"" + owner + "\"\n";
}

inline std::string layer(std::size_t i) {
    std::string t = head("Layer", "web-" + n(i), "team-" + n(i % 17));
    t += "labels = { tier = \"web\", site = \"s" + n(i % 5) + "\" }\n\n[spec]\n";
    t += "# applied after the base layers\nprecedence = " + n(100 + i % 300) + "\n";
    t += "agentKind = \"telegraf\"\nselector.matchLabels.role = \"web-" + n(i % 40) + "\"\n";
    t += "routes = [\"metrics-main\"]  # the shared output\n";
    t += "tags = { team = \"team-" + n(i % 17) + "\", env = \"prod\" }\n\n";
    t += "[spec.uses.nginx]\ntemplate = \"nginx\"\nwith = { port = " + n(8000 + i % 100) + ", path = \"/status\" }\n\n";
    // One to four instances: i = 14 gives 1 + 14 % 4 = 3. The id is quoted in the headers because
    // of its dots; a bare inputs.exec.0 would open nested tables instead.
    for (std::size_t k = 0; k < 1 + i % 4; ++k) {
        t += "# instance " + n(k) + "\n[spec.instances.\"inputs.exec." + n(k) + "\"]\n";
        t += "notes = \"collects metric set " + n(k) + "\"\n";
        t += "[spec.instances.\"inputs.exec." + n(k) + "\".options]\n";
        // The tree writer searches for the quoted "5s" to change some layers against their base,
        // so another timeout here would leave those files unchanged.
        t += "commands = [\"/usr/local/bin/collect --set " + n(k) + "\"]\ntimeout = \"5s\"\ninterval = \"" +
             n(10 + k) + "s\"\ndata_format = \"influx\"\n";
        t += "tagpass = { host = [\"web-*\", \"api-*\"] }\n";
    }
    t += "\n# end of layer\n";
    return t;
}

// The trailing underscore is needed because `template` is a C++ keyword.
inline std::string template_(std::size_t i) {
    std::string t = head("Template", "tpl-" + n(i), "platform");
    t += "\n[spec]\nagentKind = \"telegraf\"\nuseTag = \"svc\"\n\n[spec.params]\n";
    t += "port = { type = \"integer\", default = 80, description = \"status port\" }\n";
    t += "ports = { type = \"list\", default = [80, 443] }\n\n";
    t += "[spec.instances.\"inputs.http\"]\nforEach = { param = \"ports\" }\n";
    t += "[spec.instances.\"inputs.http\".options]\nurls = [{ each = true, format = \"http://localhost:{}/\" }]\n";
    t += "\n[spec.alerts.InstanceDown]\nexpr = \"up == 0\"\nwindow = \"5m\"\nfor = \"10m\"\nlabels = { severity = \"page\" }\n";
    return t;
}

inline std::string route(std::size_t i) {
    std::string t = head("Route", "route-" + n(i), "platform");
    t += "\n[spec]\nagentKind = \"telegraf\"\nusableBy = { teams = [\"web\", \"db\"] }\n\n";
    t += "[spec.output]\nplugin = \"outputs.prometheus_client\"\n[spec.output.options]\nlisten = \":" + n(9000 + i % 999) +
         "\"\nmetric_version = 2\n";
    return t;
}

inline std::string secret(std::size_t i) {
    std::string t = head("Secret", "secret_" + n(i), "db");
    t += "\n[spec]\nminAssurance = \"high\"\ngrant = { matchLabels = { role = \"db\" } }\n";
    t += "[spec.source]\nconnection = \"vault\"\npath = \"kv/s" + n(i) + "\"\n";
    return t;
}

inline std::string rollout(std::size_t i) {
    std::string t = head("RolloutPolicy", "rollout-" + n(i), "platform");
    t += "\n[spec]\nappliesTo = { agentKinds = [\"telegraf\"] }\n[spec.guardrails]\nmaxNotReporting = 0.1\n";
    t += "# canaries first\n[[spec.stages]]\nname = \"canary\"\nselector = { matchLabels = { stage = \"canary\" } }\n"
         "bakeTime = \"1h\"\n[[spec.stages]]\nname = \"all\"\nselector = {}\n";
    return t;
}

// Mostly layers, as in a real working copy, and some of every other kind.
inline std::vector<SpecFile> generate_tree(std::size_t count) {
    std::vector<SpecFile> files;
    files.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Ten indices in a row give one template, one route, one secret, one rollout policy and
        // six layers, so 20 files hold 12 layers. The index in the file name keeps paths apart. A
        // layer's directory repeats the owner that `layer` writes: l34 lies in layers/team-0 and
        // is owned by team-0.
        switch (i % 10) {
            case 0: files.push_back({"templates/t" + n(i) + ".toml", template_(i)}); break;
            case 1: files.push_back({"routes/r" + n(i) + ".toml", route(i)}); break;
            case 2: files.push_back({"secrets/s" + n(i) + ".toml", secret(i)}); break;
            case 3: files.push_back({"policies/rollout/p" + n(i) + ".toml", rollout(i)}); break;
            default: files.push_back({"layers/team-" + n(i % 17) + "/l" + n(i) + ".toml", layer(i)}); break;
        }
    }
    return files;
}

}  // namespace cv_bench::spec_tree
