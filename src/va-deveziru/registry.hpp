#pragma once

// The command registry: every runnable command of the command tree with what
// it touches (its effect), its about text, usage line and arguments. It is
// read off the same definitions the parser uses, which the rows of each
// level make (cli/rows.hpp): nothing in it is written down twice.
//
// `commands` prints it as a table for people, or with `--json` as a document
// that tells the browser assistant which commands exist and how to call them.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "va-deveziru/cli/effect.hpp"
#include "va-deveziru/cli/model.hpp"

namespace va_deveziru::registry {

// One argument as the registry describes it.
struct ArgInfo {
    std::string name;                   // the argument's id
    std::optional<std::string> long_;   // without the leading "--"
    std::optional<char> short_;
    bool positional = false;            // neither a long nor a short name
    bool required = false;
    bool takes_value = false;
    bool multiple = false;              // may collect more than one value
    std::vector<std::string> values;    // the words it is limited to, in order
    std::optional<std::string> default_;  // a flag's is "false"
    std::string help;

    // Nothing for an argument the registry leaves out (the parser's own help
    // and version options, which the definitions never hold).
    static std::optional<ArgInfo> from_arg(const cli::Arg& arg);
};

// One runnable command.
struct RegistryEntry {
    std::string name;  // the command path joined by single blanks
    Effect effect = Effect::LocalRead;
    std::string about;
    std::string usage;  // "corvcli hosts [OPTIONS]"
    std::vector<ArgInfo> args;  // its own, then the global options
    bool assistant = false;     // whether the assistant's shell offers it
};

// How much of an entry to fill in: a listing (the table of `commands`) has
// only the name, effect, about text and whether the assistant offers it;
// usage and arguments stay empty, so their definitions are not rendered.
enum class Detail { Listing, Full };

// A runnable command found by `walk`: its path and its definition, which
// lives in the tree that was walked.
struct CommandPath {
    std::vector<std::string> names;  // below the root
    const cli::CommandDef* command = nullptr;

    std::string path() const;
};

// Appends every runnable command below `command` (whose own path is
// `prefix`) in declaration order, each directly followed by its own runnable
// subcommands. A command that requires a subcommand only groups others and
// is never runnable itself.
void walk(const std::vector<std::string>& prefix, const cli::CommandDef& command, std::vector<CommandPath>& out);

// The entry of one command of the tree `root`. Throws cv_core::Error
// "command {} has no effect" for a runnable command defined without one.
RegistryEntry entry_of(const cli::CommandDef& root, const CommandPath& found, Detail detail = Detail::Full);

// Every runnable command in command-tree (help) order.
std::vector<RegistryEntry> entries(Detail detail = Detail::Full);
// The entries the assistant's shell offers, in the same order.
std::vector<RegistryEntry> assistant_entries(Detail detail = Detail::Full);

// {"program": "corvcli" ("cv" for the assistant), "version", "global_args",
// "commands"}; with `assistant` only the assistant's entries.
nlohmann::json to_json(bool assistant);
nlohmann::json to_json(const ArgInfo& arg);
nlohmann::json to_json(const RegistryEntry& entry);

}  // namespace va_deveziru::registry
