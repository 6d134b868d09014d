#include "va-deveziru/cmds/run.hpp"

#include <filesystem>
#include <string>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/workcopy.hpp"

namespace va_deveziru::cmds {

using C = Command;

// The row of the chosen command names its handler (cli/rows.hpp).
output::ExitStatus run(Command command, const CommandEnv& env) { return rows::run(std::move(command), env); }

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

namespace {

// Exit statuses of API errors 409 to 422: conflict, precondition failed and
// unprocessable content mean "the server refused this change as it stands".
constexpr output::ExitStatus conflict_table[14] = {3, 1, 1, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3};

}  // namespace

// Context lines are added to the error object itself as it rises, so its
// dynamic type is still the kind it was thrown as.
output::ExitStatus exit_code(const std::exception& error) noexcept {
    if (dynamic_cast<const cv_core::UsageError*>(&error)) return 2;
    if (const auto* api = dynamic_cast<const api::ApiError*>(&error)) {
        const unsigned status = api->status();
        return status >= 409 && status <= 422 ? conflict_table[status - 409] : 1;
    }
    return 1;
}

}  // namespace va_deveziru::cmds
