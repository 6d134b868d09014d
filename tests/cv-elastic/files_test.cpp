/*
 * Checks how converted configurations become spec files: one layer document, plus the routes and
 * secrets that go with it. The tests hand in names and YAML text, then look at paths, name lists,
 * warnings and fragments of the TOML. Routes precede secrets in the file list, and checks by index
 * rely on that order. The cases run from a single configuration over options and the merging of
 * several to inputs that must be refused.
 */
#include "cv-elastic/files.hpp"

#include <gtest/gtest.h>

#include "cv-core/error.hpp"

namespace {

namespace elastic = cv_elastic::elastic;
using elastic::BeatFile;
using elastic::BeatKind;
using nlohmann::json;
using Texts = std::vector<std::string>;

Texts paths_of(const elastic::BeatsImport& result) {
    Texts paths;
    for (const elastic::SpecFile& file : result.files) paths.push_back(file.path);
    return paths;
}

// Searches the warnings as well as the layer and its companion files, because a credential could
// show up in a message as easily as in a document.
bool holds(const elastic::BeatsImport& result, std::string_view text) {
    if (result.content.find(text) != std::string::npos) return true;
    for (const elastic::SpecFile& file : result.files) {
        if (file.content.find(text) != std::string::npos) return true;
    }
    for (const std::string& warning : result.warnings) {
        if (warning.find(text) != std::string::npos) return true;
    }
    return false;
}

const char* const with_credentials = R"(
filebeat.inputs:
  - {type: filestream, id: nginx, paths: [/var/log/nginx/*.log]}
output.elasticsearch:
  hosts: ["https://es:9200"]
  password: s3cret-value
  api_key: "abc:def"
)";

TEST(BeatsFiles, OneConfigurationMakesLayerRouteAndSecrets) {
    const std::vector<BeatFile> beats{{"filebeat.yml", with_credentials, {}}};
    const elastic::BeatsImport result = elastic::write_files(BeatKind::filebeat, "filebeat", beats, {});
    EXPECT_EQ(result.source, "filebeat.yml");
    EXPECT_EQ(result.path, "layers/imported/filebeat.toml");
    EXPECT_EQ(paths_of(result), (Texts{"routes/imported-filebeat.toml", "secrets/imported_filebeat_password.toml",
                                       "secrets/imported_filebeat_api_key.toml"}));
    EXPECT_EQ(result.instances, (Texts{"inputs.nginx"}));
    EXPECT_EQ(result.secrets, (Texts{"imported_filebeat_password", "imported_filebeat_api_key"}));
    EXPECT_EQ(result.warnings.size(), 2u) << "the two credentials only; the documents pass the check";
    EXPECT_FALSE(holds(result, "s3cret-value"));
    EXPECT_FALSE(holds(result, "abc:def"));

    EXPECT_NE(result.content.find("name = \"imported-filebeat\""), std::string::npos) << result.content;
    EXPECT_NE(result.content.find("routes = [\"imported-filebeat\"]"), std::string::npos) << result.content;
    EXPECT_NE(result.content.find("description = \"Imported from filebeat.yml\""), std::string::npos);
    // These indices follow the order checked above: 0 is the route, 1 the password secret. With
    // default options the route names the team admins.
    EXPECT_NE(result.files[0].content.find("teams = [\"admins\"]"), std::string::npos) << result.files[0].content;
    EXPECT_NE(result.files[0].content.find("secretRef = \"imported_filebeat_api_key\""), std::string::npos);
    EXPECT_NE(result.files[1].content.find("description = \"Output credential imported from filebeat.yml\""),
              std::string::npos)
        << result.files[1].content;
}

TEST(BeatsFiles, OptionsShapeTheLayer) {
    elastic::ImportOptions options;
    // Trailing slashes are dropped and the name is turned into lower case with a dash for the
    // space: layers/web// and Web 01 give layers/web/web-01.toml.
    options.prefix = "layers/web//";
    options.owner = "web-team";
    options.precedence = 250;
    options.selector = json{{"matchLabels", {{"role", "web"}}}};
    // No output here, so there must be neither companion files nor a routes entry in the layer.
    const std::vector<BeatFile> beats{{"filebeat.yml", "filebeat.inputs: [{type: tcp, id: t}]\n", {}}};
    const elastic::BeatsImport result = elastic::write_files(BeatKind::filebeat, "Web 01", beats, options);
    EXPECT_EQ(result.path, "layers/web/web-01.toml");
    EXPECT_TRUE(result.files.empty());
    EXPECT_EQ(result.content.find("routes"), std::string::npos) << result.content;
    EXPECT_NE(result.content.find("precedence = 250"), std::string::npos) << result.content;
    EXPECT_NE(result.content.find("role = \"web\""), std::string::npos) << result.content;
    EXPECT_NE(result.content.find("owner = \"web-team\""), std::string::npos) << result.content;
}

TEST(BeatsFiles, SeveralConfigurationsArePrefixedAndMerged) {
    const std::vector<BeatFile> beats{
        {"app.yml", "filebeat.inputs: [{type: filestream, id: nginx}]\noutput.logstash: {hosts: [a], password: x}\n", {}},
        {"web.yml", "filebeat.inputs: [{type: filestream, id: nginx}]\noutput.logstash.hosts: [b]\n", {}}};
    // With more than one configuration, a file's short name goes into the ids: nginx from app.yml
    // and from web.yml become app-nginx and web-nginx and do not collide. The import name host-1
    // supplies the layer's file name instead.
    const elastic::BeatsImport result = elastic::write_files(BeatKind::filebeat, "host-1", beats, {});
    EXPECT_EQ(result.source, "app.yml, web.yml");
    EXPECT_EQ(result.path, "layers/imported/host-1.toml");
    EXPECT_EQ(result.instances, (Texts{"inputs.app-nginx", "inputs.web-nginx"}));
    EXPECT_EQ(paths_of(result), (Texts{"routes/imported-app.toml", "routes/imported-web.toml",
                                       "secrets/imported_app_password.toml"}));
    EXPECT_NE(result.content.find("routes = [\"imported-app\", \"imported-web\"]"), std::string::npos)
        << result.content;
}

TEST(BeatsFiles, OneShortNameTwiceKeepsTheLaterOfEach) {
    // app.yaml and app.yml both shorten to app, so their prefixed ids, routes and secrets carry
    // the same names. The later file in the list must win.
    const std::vector<BeatFile> beats{
        {"app.yaml", "filebeat.inputs: [{type: filestream, id: nginx, paths: [/a]}]\n"
                     "output.logstash: {hosts: [first], password: x}\n", {}},
        {"app.yml", "filebeat.inputs: [{type: filestream, id: nginx, paths: [/b]}]\n"
                    "output.logstash: {hosts: [second], password: y}\n", {}}};
    const elastic::BeatsImport result = elastic::write_files(BeatKind::filebeat, "etc", beats, {});
    EXPECT_EQ(result.instances, (Texts{"inputs.app-nginx"}));
    EXPECT_EQ(paths_of(result), (Texts{"routes/imported-app.toml", "secrets/imported_app_password.toml"}));
    EXPECT_EQ(result.secrets, (Texts{"imported_app_password"}));
    EXPECT_NE(result.files[0].content.find("second"), std::string::npos) << result.files[0].content;
    EXPECT_NE(result.content.find("/b"), std::string::npos);
    // The closing quote ties the search to the whole path value /a.
    EXPECT_EQ(result.content.find("/a\""), std::string::npos);
    // Warnings about duplicates come after those of the conversions, such as the ones for the two
    // credentials, so the last two entries are compared.
    const Texts tail(result.warnings.end() - 2, result.warnings.end());
    EXPECT_EQ(tail, (Texts{"app.yml: inputs.app-nginx appears twice; the later one is kept",
                           "app.yml: route imported-app appears twice; the later one is kept"}));
}

TEST(BeatsFiles, Refusals) {
    struct Case {
        const char* name;
        std::vector<BeatFile> beats;
        const char* prefix;
        const char* error;
    };
    // The rows cover a configuration whose one input is disabled, a prefix that leaves the spec
    // tree through .., and a top level that is a list. The last message names the file, the others
    // the import name or the resulting path.
    for (const Case& c : std::initializer_list<Case>{
             {"app", {{"app.yml", "filebeat.inputs: [{id: a, enabled: false}]\n", {}}}, "layers/imported",
              "app: no inputs to import"},
             {"app", {{"app.yml", "filebeat.inputs: [{id: a}]\n", {}}}, "../outside",
              "../outside/app.toml is not a spec path"},
             {"app", {{"app.yml", "[1, 2]\n", {}}}, "layers/imported", "app.yml: the top level is not a table"},
         }) {
        elastic::ImportOptions options;
        options.prefix = c.prefix;
        try {
            elastic::write_files(BeatKind::filebeat, c.name, c.beats, options);
            // Records a failure without throwing, so the remaining rows still run.
            ADD_FAILURE() << c.error;
        } catch (const cv_core::Error& e) {
            EXPECT_EQ(e.full_text(), c.error);
        }
    }
}

}  // namespace
