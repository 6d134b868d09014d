#include "va-deveziru/cmds/run.hpp"

#include <string>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/commands.hpp"
#include "va-deveziru/cmds/contexts.hpp"
#include "va-deveziru/cmds/fleet.hpp"
#include "va-deveziru/cmds/workcopy_commands.hpp"

namespace va_deveziru::cmds {

namespace {

using ExitStatus = output::ExitStatus;
using C = Command;

// The arm of a command whose handler has not landed in this build. It fails
// plainly rather than pretend: nothing is sent and nothing is printed.
[[noreturn]] ExitStatus not_available(std::string_view name) {
    throw cv_core::Error(cv_core::text::fill("the {} command is not available yet", {name}));
}

// One arm per top-level command, in the order of the help. Each hands its
// argument record or subcommand over to its handler and returns the
// handler's result unchanged.
struct Arms {
    const CommandEnv& env;

    ExitStatus operator()(C::Login& c) const { return login(std::move(c.args), env); }
    ExitStatus operator()(C::Context& c) const { return context(std::move(c.command), env); }
    ExitStatus operator()(C::Commands& c) const { return commands(std::move(c.args), env); }
    ExitStatus operator()(C::Spec& c) const { return spec(std::move(c.command), env); }
    ExitStatus operator()(C::Status&) const { return status(env); }
    ExitStatus operator()(C::Diff& c) const { return diff(std::move(c.args), env); }
    ExitStatus operator()(C::Log& c) const { return cmds::log(std::move(c.args), env); }
    ExitStatus operator()(C::Restore& c) const { return restore(std::move(c.args), env); }
    ExitStatus operator()(C::Rebase&) const { return rebase(env); }
    ExitStatus operator()(C::Validate&) const { return not_available("validate"); }
    ExitStatus operator()(C::Render&) const { return not_available("render"); }
    ExitStatus operator()(C::Explain&) const { return not_available("explain"); }
    ExitStatus operator()(C::Impact&) const { return not_available("impact"); }
    ExitStatus operator()(C::Changeset&) const { return not_available("changeset"); }
    ExitStatus operator()(C::Hosts& c) const { return hosts(std::move(c.args), env); }
    ExitStatus operator()(C::Host&) const { return not_available("host"); }
    ExitStatus operator()(C::Agents&) const { return not_available("agents"); }
    ExitStatus operator()(C::Agent&) const { return not_available("agent"); }
    ExitStatus operator()(C::Placements&) const { return not_available("placements"); }
    ExitStatus operator()(C::Inventory&) const { return not_available("inventory"); }
    ExitStatus operator()(C::Targets&) const { return not_available("targets"); }
    ExitStatus operator()(C::Releases&) const { return not_available("releases"); }
    ExitStatus operator()(C::Rollout&) const { return not_available("rollout"); }
    ExitStatus operator()(C::Pin&) const { return not_available("pin"); }
    ExitStatus operator()(C::Secret&) const { return not_available("secret"); }
    ExitStatus operator()(C::Journey&) const { return not_available("journey"); }
    ExitStatus operator()(C::TelegrafParse&) const { return not_available("telegraf-parse"); }
    ExitStatus operator()(C::VectorVrl&) const { return not_available("vector-vrl"); }
    ExitStatus operator()(C::Mib&) const { return not_available("mib"); }
    ExitStatus operator()(C::Import&) const { return not_available("import"); }
    ExitStatus operator()(C::Catalog&) const { return not_available("catalog"); }
    ExitStatus operator()(C::User&) const { return not_available("user"); }
    ExitStatus operator()(C::Team&) const { return not_available("team"); }
    ExitStatus operator()(C::RoleBinding&) const { return not_available("role-binding"); }
    ExitStatus operator()(C::Connection&) const { return not_available("connection"); }
    ExitStatus operator()(C::ServiceAccount&) const { return not_available("service-account"); }
    ExitStatus operator()(C::Token&) const { return not_available("token"); }
    ExitStatus operator()(C::EnrollmentToken&) const { return not_available("enrollment-token"); }
    ExitStatus operator()(C::TrustAnchor&) const { return not_available("trust-anchor"); }
    ExitStatus operator()(C::Zone&) const { return not_available("zone"); }
    ExitStatus operator()(C::Audit&) const { return not_available("audit"); }
    ExitStatus operator()(C::Assistant&) const { return not_available("assistant"); }
    ExitStatus operator()(C::Tenant&) const { return not_available("tenant"); }
    ExitStatus operator()(C::Platform&) const { return not_available("platform"); }

};

}  // namespace

ExitStatus run(Command command, const CommandEnv& env) { return std::visit(Arms{env}, command.value); }

}  // namespace va_deveziru::cmds
