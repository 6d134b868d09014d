/*
 * Describes the commands for users, teams, team members and role bindings to the command-line
 * parser. Struct members are bound to arguments in the `fields()` functions, and four tables map
 * command names to handlers in the order of the variants. `team member` is a level of its own,
 * reached through a subgroup row in the team table. Most rules concern single arguments, but
 * `role-binding create` also limits combinations, partly in its fields and partly in the groups
 * that `create_row` adds.
 */
#include "va-deveziru/args/admin_members.hpp"

#include <array>

#include "va-deveziru/cmds/admin_members.hpp"

namespace va_deveziru {

using cli::Arg;
using cli::bind;
using UC = UserCommand;
using TC = TeamCommand;
using TMC = TeamMemberCommand;
using RB = RoleBindingCommand;

// ------------------------------------------------------------------ user

std::vector<cli::Field<UC::Add>> UC::Add::fields() {
    return {bind<&Add::username>(Arg::positional("username").required())};
}
// `Disable` and `Enable` have the same shape but stay separate types, since the alternative held
// by the variant is what tells the two commands apart.
std::vector<cli::Field<UC::Disable>> UC::Disable::fields() {
    return {bind<&Disable::user>(Arg::positional("user").required())};
}
std::vector<cli::Field<UC::Enable>> UC::Enable::fields() {
    return {bind<&Enable::user>(Arg::positional("user").required())};
}

// ------------------------------------------------------------------ team

std::vector<cli::Field<TC::Show>> TC::Show::fields() {
    return {bind<&Show::team>(Arg::positional("team").required())};
}
std::vector<cli::Field<TC::Create>> TC::Create::fields() {
    // Only `slug` is required. It can be set here but not through `team update`, which has no
    // field for it.
    return {
        bind<&Create::slug>(Arg::positional("slug").required()),
        bind<&Create::display_name>(Arg::option("display_name")),
        bind<&Create::external_id>(Arg::option("external_id")),
    };
}
std::vector<cli::Field<TC::Update>> TC::Update::fields() {
    // `team` picks the team to change, and the options carry the new values. Both are optional, so
    // `team update ops` alone parses, with neither value set. The handler must keep an absent
    // value apart from an empty one, because an empty `external_id` is a request to clear it.
    return {
        bind<&Update::team>(Arg::positional("team").required()),
        bind<&Update::display_name>(Arg::option("display_name")),
        bind<&Update::external_id>(Arg::option("external_id")),
    };
}
std::vector<cli::Field<TC::Delete>> TC::Delete::fields() {
    return {bind<&Delete::team>(Arg::positional("team").required())};
}
std::vector<cli::Field<TMC::Add>> TMC::Add::fields() {
    // The team comes first and the user second, here and in `Remove`. Both are plain texts, so
    // swapping the two binds would still compile and would exchange their meaning on the command
    // line.
    return {bind<&Add::team>(Arg::positional("team").required()), bind<&Add::user>(Arg::positional("user").required())};
}
std::vector<cli::Field<TMC::Remove>> TMC::Remove::fields() {
    return {bind<&Remove::team>(Arg::positional("team").required()),
            bind<&Remove::user>(Arg::positional("user").required())};
}

// ---------------------------------------------------------- role-binding

std::vector<cli::Field<RB::List>> RB::List::fields() {
    return {bind<&List::due>(Arg::flag("due").about("Only bindings to review: due or expired"))};
}
// Both subjects are declared required: each stands in for the other, so the
// parser asks for exactly one, and the registry shows both as required.
std::vector<cli::Field<RB::Create>> RB::Create::fields() {
    // With neither subject given, both requirements fail. With only `user`, the one on `team` is
    // waived, and the other way round. Giving both satisfies these requirements, so it takes the
    // `subject` group in `create_row` to refuse that case. `role` is required without exception.
    return {
        bind<&Create::user>(Arg::option("user").required().required_unless_present("team")),
        bind<&Create::team>(Arg::option("team").required().required_unless_present("user")),
        bind<&Create::role>(Arg::option("role").required()),
        bind<&Create::tenant>(Arg::flag("tenant")),
        bind<&Create::owner>(Arg::option("owner")),
        bind<&Create::selector>(Arg::option("selector")),
        bind<&Create::expires>(Arg::option("expires").about("Expiry (RFC 3339)")),
        bind<&Create::review_due>(Arg::option("review_due").about("When the binding is due for review (RFC 3339)")),
    };
}
std::vector<cli::Field<RB::Review>> RB::Review::fields() {
    // The expiry has three outcomes: a new time in `expires`, `no_expiry` set, or neither, which
    // the handler sees as an empty optional and a false flag. The conflict is declared on both
    // options. Leaving out `next` is a choice as well, by its help: it ends the reviews instead of
    // keeping the earlier date.
    return {
        bind<&Review::id>(Arg::positional("id").required()),
        bind<&Review::next>(Arg::option("next").about("The next review (RFC 3339); without it, no further review")),
        bind<&Review::expires>(Arg::option("expires").conflicts_with("no_expiry").about("A new expiry (RFC 3339)")),
        bind<&Review::no_expiry>(Arg::flag("no_expiry").conflicts_with("expires").about("Remove the expiry")),
    };
}
std::vector<cli::Field<RB::Delete>> RB::Delete::fields() {
    return {bind<&Delete::id>(Arg::positional("id").required())};
}

namespace {

using rows::leaf;
using rows::Row;
using S = Setup;

constexpr std::array<Row<UC>, 4> user_rows{{
    leaf<UC, cmds::admin::user_list>("list", "Tenant members", S::Server, Effect::RemoteRead),
    leaf<UC, cmds::admin::user_add>("add", "Add a local user as a member", S::Server, Effect::RemoteWrite),
    leaf<UC, cmds::admin::user_disable>("disable", "Disable a member", S::Server, Effect::RemoteWrite),
    leaf<UC, cmds::admin::user_enable>("enable", "Enable a member", S::Server, Effect::RemoteWrite),
}};
static_assert(rows::follow_variant<decltype(UC::value), user_rows.size()>(user_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

// There is no `list` at this level; the members are shown by `team show`.
constexpr std::array<Row<TMC>, 2> team_member_rows{{
    leaf<TMC, cmds::admin::team_member_add>("add", "Add a member", S::Server, Effect::RemoteWrite),
    leaf<TMC, cmds::admin::team_member_remove>("remove", "Remove a member", S::Server, Effect::RemoteWrite),
}};
static_assert(rows::follow_variant<decltype(TMC::value), team_member_rows.size()>(team_member_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

// `member` is a subgroup row: it has no handler, setup or effect of its own and leads on to the
// commands of `TeamMemberCommand`, which `Member` wraps. It comes last because `Member` is the
// last alternative of the variant.
constexpr std::array<Row<TC>, 6> team_rows{{
    leaf<TC, cmds::admin::team_list>("list", "Teams", S::Server, Effect::RemoteRead),
    leaf<TC, cmds::admin::team_show>("show", "A team with its members", S::Server, Effect::RemoteRead),
    leaf<TC, cmds::admin::team_create>("create", "Create a team", S::Server, Effect::RemoteWrite),
    leaf<TC, cmds::admin::team_update>("update", "Update a team", S::Server, Effect::RemoteWrite),
    leaf<TC, cmds::admin::team_delete>("delete", "Delete a team", S::Server, Effect::RemoteWrite),
    rows::subgroup<TC, TC::Member>("member", "Team members"),
}};
static_assert(rows::follow_variant<decltype(TC::value), team_rows.size()>(team_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

// `create` adds its two groups to its arguments: the members of each exclude
// one another.
constexpr Row<RB> create_row(std::string_view name, std::string_view about) {
    // The function must stay constexpr, because its result becomes an element of the constexpr
    // table below. It starts from an ordinary leaf row, so that name, help, handler and effect are
    // set as for the other commands.
    Row<RB> row = leaf<RB, cmds::admin::role_binding_create>(name, about, S::Server, Effect::RemoteWrite);
    // Assigning `define` replaces what the row held before, so the body has to register the fields
    // itself; without that call `create` would lose its arguments. The groups refer to arguments
    // by the ids used in `RB::Create::fields()`, so a renamed option must be renamed here too.
    // `--tenant` together with an owner is refused by the `scope` group, while leaving out all
    // three scopes is accepted.
    row.define = [](cli::CommandDef& c) {
        cli::define_record<RB::Create>(c);
        c.add(cli::ArgGroup{"subject", {"user", "team"}, false});
        c.add(cli::ArgGroup{"scope", {"tenant", "owner", "selector"}, false});
    };
    return row;
}

// `create` goes through `create_row` rather than `leaf`; a plain leaf row would compile too, but
// without the two groups.
constexpr std::array<Row<RB>, 4> role_binding_rows{{
    leaf<RB, cmds::admin::role_binding_list>("list", "Role bindings", S::Server, Effect::RemoteRead),
    create_row("create", "Bind a role"),
    leaf<RB, cmds::admin::role_binding_review>("review", "Record a review of a role binding", S::Server,
                                               Effect::RemoteWrite),
    leaf<RB, cmds::admin::role_binding_delete>("delete", "Delete a role binding", S::Server, Effect::RemoteWrite),
}};
static_assert(rows::follow_variant<decltype(RB::value), role_binding_rows.size()>(role_binding_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

}  // namespace

const rows::Table<UC> UC::rows = user_rows;

const rows::Table<TMC> TMC::rows = team_member_rows;

const rows::Table<TC> TC::rows = team_rows;

const rows::Table<RB> RB::rows = role_binding_rows;

}  // namespace va_deveziru
