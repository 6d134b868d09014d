#pragma once

#include <iosfwd>
#include <string>

#include "va-deveziru/args/secret.hpp"
#include "va-deveziru/output/output.hpp"

// Handlers of `secret`. A secret's value travels only in the body of
// `secret set`: no output, message or error of these handlers shows it.
namespace va_deveziru::cmds {

struct CommandEnv;

// `secret list`, `show`, `set`, `disable` and `deliveries`.
output::ExitStatus secret_list(SecretCommand::List args, const CommandEnv& env);
output::ExitStatus secret_show(SecretCommand::Show args, const CommandEnv& env);
output::ExitStatus secret_set(SecretCommand::Set args, const CommandEnv& env);
output::ExitStatus secret_disable(SecretCommand::Disable args, const CommandEnv& env);
output::ExitStatus secret_deliveries(SecretCommand::Deliveries args, const CommandEnv& env);

// The value for `secret set` without --from-file: the whole of `env.input`
// less one final line end. On a terminal, echo goes off, the prompt
// "value of {name} (end with Ctrl-D):" goes to standard error, and once the
// input ends echo comes back (however the read ends) and "\n" follows on
// standard error. Throws "standard input is not valid UTF-8" or "cannot read
// standard input"; neither quotes what was read.
std::string read_secret_value(const CommandEnv& env, std::string_view name);

}  // namespace va_deveziru::cmds
