#include "va-deveziru/cmds/run.hpp"

#include <filesystem>
#include <string>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"
#include "va-deveziru/cmds/admin.hpp"
#include "va-deveziru/cmds/admin_credentials.hpp"
#include "va-deveziru/cmds/admin_members.hpp"
#include "va-deveziru/cmds/admin_platform.hpp"
#include "va-deveziru/cmds/changeset.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/commands.hpp"
#include "va-deveziru/cmds/connection.hpp"
#include "va-deveziru/cmds/contexts.hpp"
#include "va-deveziru/cmds/fleet.hpp"
#include "va-deveziru/cmds/fleet_inventory.hpp"
#include "va-deveziru/cmds/journey.hpp"
#include "va-deveziru/cmds/preview.hpp"
#include "va-deveziru/cmds/rollout.hpp"
#include "va-deveziru/cmds/secret.hpp"
#include "va-deveziru/cmds/targets.hpp"
#include "va-deveziru/cmds/tools.hpp"
#include "va-deveziru/cmds/workcopy.hpp"
#include "va-deveziru/cmds/workcopy_commands.hpp"

namespace va_deveziru::cmds {

namespace {

using ExitStatus = output::ExitStatus;
using C = Command;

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
    ExitStatus operator()(C::Validate& c) const { return validate(std::move(c.args), env); }
    ExitStatus operator()(C::Render& c) const { return render(std::move(c.args), env); }
    ExitStatus operator()(C::Explain& c) const { return explain(std::move(c.args), env); }
    ExitStatus operator()(C::Impact& c) const { return impact(std::move(c.args), env); }
    ExitStatus operator()(C::Changeset& c) const { return changeset::run(std::move(c.command), env); }
    ExitStatus operator()(C::Hosts& c) const { return hosts(std::move(c.args), env); }
    ExitStatus operator()(C::Host& c) const { return host(std::move(c.command), env); }
    ExitStatus operator()(C::Agents& c) const { return agents(std::move(c.args), env); }
    ExitStatus operator()(C::Agent& c) const { return run_agent(std::move(c.command), env); }
    ExitStatus operator()(C::Placements&) const { return placements(env); }
    ExitStatus operator()(C::Inventory& c) const { return inventory(std::move(c.command), env); }
    ExitStatus operator()(C::Targets& c) const { return targets(std::move(c.command), env); }
    ExitStatus operator()(C::Releases&) const { return releases(env); }
    ExitStatus operator()(C::Rollout& c) const { return run_rollout(std::move(c.command), env); }
    ExitStatus operator()(C::Pin& c) const { return pin(std::move(c.command), env); }
    ExitStatus operator()(C::Secret& c) const { return secret(std::move(c.command), env); }
    ExitStatus operator()(C::Journey& c) const { return journey::run(std::move(c.command), env); }
    ExitStatus operator()(C::TelegrafParse& c) const { return tools::telegraf_parse(std::move(c.args), env); }
    ExitStatus operator()(C::VectorVrl& c) const { return tools::vector_vrl(std::move(c.args), env); }
    ExitStatus operator()(C::Mib& c) const { return tools::mib(std::move(c.args), env); }
    ExitStatus operator()(C::Import& c) const { return tools::import(std::move(c.command), env); }
    ExitStatus operator()(C::Catalog& c) const { return tools::catalog(std::move(c.command), env); }
    ExitStatus operator()(C::User& c) const { return admin::user(std::move(c.command), env); }
    ExitStatus operator()(C::Team& c) const { return admin::team(std::move(c.command), env); }
    ExitStatus operator()(C::RoleBinding& c) const { return admin::role_binding(std::move(c.command), env); }
    ExitStatus operator()(C::Connection& c) const { return connection::run(std::move(c.command), env); }
    ExitStatus operator()(C::ServiceAccount& c) const { return admin::service_account(std::move(c.command), env); }
    ExitStatus operator()(C::Token& c) const { return admin::token(std::move(c.command), env); }
    ExitStatus operator()(C::EnrollmentToken& c) const { return enrollment_token(std::move(c.command), env); }
    ExitStatus operator()(C::TrustAnchor& c) const { return admin::trust_anchor(std::move(c.command), env); }
    ExitStatus operator()(C::Zone& c) const { return admin::zone(std::move(c.command), env); }
    ExitStatus operator()(C::Audit& c) const { return admin::audit(std::move(c.command), env); }
    ExitStatus operator()(C::Assistant& c) const { return admin::assistant(std::move(c.command), env); }
    ExitStatus operator()(C::Tenant& c) const { return admin::tenant(std::move(c.command), env); }
    ExitStatus operator()(C::Platform& c) const { return admin::platform(std::move(c.command), env); }

};

}  // namespace

ExitStatus run(Command command, const CommandEnv& env) { return std::visit(Arms{env}, command.value); }

std::optional<workcopy::Lock> lock_working_copy(const Command& command, const CommandEnv& env) {
    const Setup setup = command.setup();
    if (setup != Setup::WorkingCopy && setup != Setup::WorkingCopyWrite) return std::nullopt;
    const workcopy::Access access = setup == Setup::WorkingCopy ? workcopy::Access::Read : workcopy::Access::Write;
    const auto* spec = std::get_if<C::Spec>(&command.value);
    const auto* pull = spec ? std::get_if<SpecCommand::Pull>(&spec->command.value) : nullptr;
    if (!pull) {
        const std::optional<std::filesystem::path> root = workcopy::find_root(env.cwd);
        if (!root) return std::nullopt;
        return workcopy::Lock::take(*root, access);
    }
    // A pull writes the working copy at its directory, or makes one there;
    // below another working copy it is refused and locks nothing.
    const std::filesystem::path target = env.cwd / pull->dir.value_or(".");
    const std::optional<std::filesystem::path> root = workcopy::find_root(target);
    if (root && normalize_path(*root) != normalize_path(target)) return std::nullopt;
    return workcopy::Lock::take(normalize_path(target), access);
}

}  // namespace va_deveziru::cmds
