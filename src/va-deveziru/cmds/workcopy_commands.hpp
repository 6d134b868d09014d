#pragma once

#include "va-deveziru/args/workcopy.hpp"
#include "va-deveziru/output/output.hpp"

// Handlers of `spec` and of the working-copy commands. A checkout (`spec
// pull`) and a `rebase` run under the working copy's pending record
// (workcopy_pending.hpp): when one of them was stopped, running the same
// command again finishes it and prints what the stopped run would have.
namespace va_deveziru::cmds {

struct CommandEnv;

// `spec pull`: refuses a working copy with changes, a directory inside one
// and a directory already holding spec files (usage errors), then checks out
// the revision and keeps the recorded change set only for the same revision
// while the server has it open.
output::ExitStatus spec_pull(PullArgs args, const CommandEnv& env);
// `spec rules`: the server's rule text as is.
output::ExitStatus spec_rules(SpecCommand::Rules, const CommandEnv& env);
// The changed files against the base, with the number of findings of each.
output::ExitStatus status(const CommandEnv& env);
// Unified diffs (or `--stat`) of the changed files below the given paths.
output::ExitStatus diff(DiffArgs args, const CommandEnv& env);
// The revisions of the spec, or of one file.
output::ExitStatus log(LogArgs args, const CommandEnv& env);
// Each path back to its text at a revision, or deleted when the revision
// lacks it. A path that is no spec file is a usage error before its request.
output::ExitStatus restore(RestoreArgs args, const CommandEnv& env);
// The working copy's changes carried onto the latest revision; exit status 3
// when conflict blocks were written.
output::ExitStatus rebase(const CommandEnv& env);

}  // namespace va_deveziru::cmds
