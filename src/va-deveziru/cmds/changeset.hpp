#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "va-deveziru/args/changeset.hpp"
#include "va-deveziru/cmds/lists.hpp"
#include "va-deveziru/output/output.hpp"

namespace va_deveziru::cmds {
struct CommandEnv;
}

// The change-set commands: a change set carries a working copy's changes on
// the server from draft through validation and review to a merged revision.
// Change sets stay the API's JSON objects throughout.
namespace va_deveziru::changeset {

// The `changeset` subcommands. Status 3 for a validation that ran and did
// not pass; everything else that goes wrong is thrown.
output::ExitStatus submit_changes(ChangesetCommand::Submit args, const cmds::CommandEnv& env);
output::ExitStatus validate(ChangesetCommand::Validate args, const cmds::CommandEnv& env);
output::ExitStatus revert(ChangesetCommand::Revert args, const cmds::CommandEnv& env);
output::ExitStatus list(ChangesetCommand::List args, const cmds::CommandEnv& env);
output::ExitStatus show(ChangesetCommand::Show args, const cmds::CommandEnv& env);
output::ExitStatus review(ChangesetCommand::Review args, const cmds::CommandEnv& env);
output::ExitStatus merge(ChangesetCommand::Merge args, const cmds::CommandEnv& env);
output::ExitStatus close(ChangesetCommand::Close args, const cmds::CommandEnv& env);

// The id a command acts on: `given`, else the change set recorded in the
// working copy found from `env.cwd`; else the usage error "no change set
// given and the working copy has none".
std::string change_set_arg(const cmds::CommandEnv& env, const std::optional<std::string>& given);

// "/api/v1/change-sets/{id}", the id encoded as one path segment.
std::string path(std::string_view id);

// The change set's page for people: the context's server URL without
// user:password@ and without trailing "/", then "/change-sets/" and the
// number as JSON text ("null" when missing).
std::string web_link(const cmds::CommandEnv& env, const nlohmann::json& number);
// That page's URL without the number: what a view that writes the number
// from its text writes before it.
std::string web_link_prefix(const cmds::CommandEnv& env);

// Follows a validation operation to its end, `started` being the body of
// the reply that started it (a JSON object, or nothing), then reads the
// change set at `cs` again: of its validation whether it is "ok", whether
// it is "validated" (scalars at most), and its body. Throws "validation
// failed to run: {}" (the error's detail, else its JSON text) for an
// operation that failed.
cmds::RecordAndText finish_validation(const cmds::CommandEnv& env, const std::string& cs, std::string started);
// Prints the outcome of a validation: the change set read after it.
void show_validation(const cmds::CommandEnv& env, const cmds::RecordAndText& change_set, bool passed);
// The body of the submit of a change set read after its validation: its
// digest as the change set holds it (null where it has none), written as
// `api::Request::json` writes `{"digest": ...}` from the change set's text,
// so that a digest of any size is never built.
std::string submit_body(const cmds::RecordAndText& validated);
// Whether "validation"."ok" and "validated" are both true.
bool validation_passed(const nlohmann::json& change_set);
// What a look-up reads of the caller, or of an operation: its id, a text at
// most.
extern const render::RecordReads id_reads;

// `changeset submit`: creates the change set from the overlay or brings the
// recorded one up to date, records it in base.json, validates it and submits
// the validated digest. Status 3 when the validation did not pass.
output::ExitStatus submit(std::string title, std::optional<std::string> external_ref, const cmds::CommandEnv& env);

}  // namespace va_deveziru::changeset
