#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "cv-core/error.hpp"
#include "cv-elastic/beat.hpp"
#include "cv-spec/importing.hpp"
#include "cv-wasm/telegraf_bench.hpp"
#include "va-deveziru/args/tools.hpp"
#include "va-deveziru/cmds/workcopy.hpp"
#include "va-deveziru/output/output.hpp"

namespace do_vad::mib {
struct MibObject;
class UnknownObjects;
}  // namespace do_vad::mib

// Handlers of the tools group: the plugin catalog, the imports of other
// agents' configurations into the working copy, the MIB compiler and the
// WebAssembly test benches.
namespace va_deveziru::cmds {

struct CommandEnv;

namespace tools {

// The newest version among the catalog bundles of `kind` ("1.30.2" beats
// "1.9.0"; `cv_spec::semver::compare_texts`), from one GET of
// "/api/v1/catalog/bundles". Throws "no catalog bundle for {kind}" when
// there is none, and API errors as they come.
std::string catalog_bundle(const CommandEnv& env, AgentKind kind);

// ---- test benches (tools_bench.cpp)

// Creates the directory and its missing parents; an existing one is fine.
// Throws as cv_core::fs::make_directories: "{dir}: {system message}" naming
// the folder that could not be made, or the one that refused it.
void ensure_dir(const std::filesystem::path& path);

// A test-bench module's bytes, from the server or from the module cache
// ("wasm" under the cache directory: modules stored by SHA-256 as
// "{digest}.wasm", each identity's digest in "{kind}-{version}-{component}.sha256").
// A cached module is sent as `if-none-match` and used on a 304 or, with one
// notice on standard error, when the server cannot be reached; either way
// only while its bytes still hash to its digest.
std::string fetch_wasm(const CommandEnv& env, std::string_view kind, std::string_view version,
                       std::string_view component);

// One group of the agents summary that can name a version.
struct VersionGroup {
    std::string version;
    std::int64_t count = 0;
};
// A group with a non-empty `key.version` text; a `count` that is no 64-bit
// integer counts 0.
std::optional<VersionGroup> version_group_entry(const nlohmann::json& group);
// Whether `candidate` beats `best`: more agents, or as many and a version at
// least as new (`cv_spec::semver::compare_texts`).
bool larger_version_group(const VersionGroup& candidate, const VersionGroup& best);
// The version most of the tenant's agents of `kind` run. Throws the usage
// error "no {kind} agents to take the version from; give --version".
std::string default_version(const CommandEnv& env, std::string_view kind);

// `telegraf-parse`: 3 when a sample failed, else 0.
output::ExitStatus telegraf_parse(TelegrafParseArgs args, const CommandEnv& env);
// `vector-vrl`: 3 when the program did not compile or an event failed, else 0.
output::ExitStatus vector_vrl(VectorVrlArgs args, const CommandEnv& env);
// Metrics, sorted tag and field keys, the fields seen with several types
// and the samples that failed.
nlohmann::json telegraf_summary(std::span<const cv_wasm::SampleResult> results);

// `catalog search` and `catalog show`: the version given, else the largest
// bundle's; then the plugin search or the one plugin. A plugin argument
// without "." is the usage error "expected SECTION.PLUGIN, e.g. inputs.cpu",
// raised before anything is sent.
output::ExitStatus catalog_search(CatalogCommand::Search args, const CommandEnv& env);
output::ExitStatus catalog_show(CatalogCommand::Show args, const CommandEnv& env);

using cv_spec::importing::ImportedLayer;

// Writes every layer into the working copy, then prints the report: per
// layer "{source} → {path} ({n} instance(s))" and "  warning: {}" lines, or
// in JSON mode {"items": [...]}. A layer the spec check refused is written
// as generated, its findings among its warnings. Refuses the whole set
// before writing anything when a path would leave the working copy, two
// layers share one or a text is not UTF-8; otherwise the first failed write
// ends it, and files written before it stay.
void write_layers(const CommandEnv& env, const WorkCopy& wc, std::vector<ImportedLayer> layers);

// The layer imports. Each opens the working copy holding the working
// directory, checks the selector, runs its importer on the path joined to
// the working directory and hands the layers to `write_layers`. Nothing is
// written or printed when the importer fails: its error alone ends the
// command.

// With --local, also imports that directory, only to warn of the input
// plugins both define.
output::ExitStatus import_telegraf(ImportTelegrafArgs args, const CommandEnv& env);
// Each --fact is split at its first "=" into the variable and the label,
// both trimmed (the usage error "--fact {}: expected VAR=LABEL" without
// one); the hierarchy's notes join the first layer's warnings.
output::ExitStatus import_hiera(ImportHieraArgs args, const CommandEnv& env);
// --escapes reads the pipeline as Logstash does with config.support_escapes.
output::ExitStatus import_logstash(ImportLogstashArgs args, const CommandEnv& env);
output::ExitStatus import_vector(ImportVectorArgs args, const CommandEnv& env);

using cv_elastic::elastic::BeatKind;

// `import filebeat` and `import winlogbeat`: the Elastic Agent layer, its
// routes and its secrets (never their values) written into the working
// copy, then "{source} → {path} ({n} input(s))", "  + {file}" per further
// file and "  warning: {}" per warning, or the report as one JSON object.
// Files the spec check refused are written as generated, their findings
// among the warnings; an import that fails prints nothing but its error.
output::ExitStatus import_beats(ImportVectorArgs args, const CommandEnv& env, BeatKind kind);
output::ExitStatus import_filebeat(ImportVectorArgs args, const CommandEnv& env);
output::ExitStatus import_winlogbeat(ImportVectorArgs args, const CommandEnv& env);

// `mib`: reads the MIB files (joined to the working directory; invalid
// UTF-8 read lossily), resolves them and prints the chosen objects as a
// table (NAME, OID, KIND, SYNTAX, ACCESS, UNITS) or JSON, or with --telegraf
// the inputs.snmp options of the objects named. Every definition that
// resolves nowhere gets an "unresolved: ..." line on standard error first;
// they never fail the command.
output::ExitStatus mib(MibArgs args, const CommandEnv& env);

// The table rows of the chosen objects, in their order, as one list of
// cells that view the objects' texts, six a row (NAME, OID, KIND, SYNTAX,
// ACCESS, UNITS); absent syntax, access and units are empty cells.
std::vector<std::string_view> mib_rows(std::span<const do_vad::mib::MibObject* const> objects);

// "{path}: {reason}" for a MIB file that cannot be read.
cv_core::Error err_mib_file(const std::filesystem::path& path, const std::exception& error);
// "unknown object(s): {names joined by ", "}".
cv_core::Error err_unknown_objects(const do_vad::mib::UnknownObjects& unknown);

}  // namespace tools
}  // namespace va_deveziru::cmds
