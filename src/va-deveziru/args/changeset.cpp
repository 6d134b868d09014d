/*
 * Maps the words after `changeset` onto the structs of ChangesetCommand and ties each struct to
 * the handler that carries it out. Each `fields()` pairs a member with the argument that fills it,
 * and the row table gives each subcommand its name, help, Setup and Effect. The table is checked
 * against the variant at compile time and then published as `C::rows`, so a new subcommand needs a
 * struct, a place in the variant and a row at the same position.
 */
#include "va-deveziru/args/changeset.hpp"

#include <array>

#include "va-deveziru/cmds/changeset.hpp"

namespace va_deveziru {

using cli::Arg;
using cli::bind;
using C = ChangesetCommand;

namespace {

// Optional as built here. `review` alone adds `required()`, to match its plain `std::string cs`;
// the other users bind it to a `std::optional`.
Arg cs_positional() { return Arg::positional("cs"); }
// Returned by value so that the caller can chain more onto it: submit and revert make it required,
// review leaves it optional.
Arg message_option() { return Arg::option("message").short_('m'); }
Arg ref_option() {
    return Arg::option("external_ref").long_("ref").value("REF").about("External reference, such as a change ticket");
}

using rows::leaf;

// The commands with an optional CS all carry Setup::WorkingCopy, because their handlers fall back
// on the working copy's change set. `review` runs with Setup::Server and so must be given CS;
// change a row's Setup and its `fields()` together.
constexpr std::array<rows::Row<C>, 8> changeset_rows{{
    leaf<C, changeset::submit_changes>(
        "submit", "Create or update the change set from the overlay, validate it and submit it for review",
        Setup::WorkingCopyWrite, Effect::RemoteStage),
    leaf<C, changeset::validate>("validate", "Validate the current digest without submitting", Setup::WorkingCopy,
                                 Effect::RemoteStage),
    leaf<C, changeset::revert>("revert", "Create a draft that undoes revision REV", Setup::Server, Effect::RemoteStage),
    leaf<C, changeset::list>("list", "Change sets", Setup::Server, Effect::RemoteRead),
    leaf<C, changeset::show>("show", "State, approval, validation, impact, requirements, reviews", Setup::WorkingCopy,
                             Effect::RemoteRead),
    leaf<C, changeset::review>("review", "Review the current digest", Setup::Server, Effect::RemoteWrite),
    leaf<C, changeset::merge>("merge",
                              "Merge; --rollout starts a rollout for each affected agent kind without an active one",
                              Setup::WorkingCopy, Effect::RemoteWrite),
    leaf<C, changeset::close>("close", "Close without merging", Setup::WorkingCopy, Effect::RemoteWrite),
}};
static_assert(rows::follow_variant<decltype(C::value), changeset_rows.size()>(changeset_rows),
              "every command of the level needs its row, with its handler, in the order of the variant");

}  // namespace

std::vector<cli::Field<C::Submit>> C::Submit::fields() {
    return {
        bind<&Submit::message>(message_option().required().about("Title of the change set")),
        bind<&Submit::external_ref>(ref_option()),
    };
}

std::vector<cli::Field<C::Validate>> C::Validate::fields() { return {bind<&Validate::cs>(cs_positional())}; }

std::vector<cli::Field<C::Revert>> C::Revert::fields() {
    // The i64 parser matches the `std::int64_t` member, so a word such as `abc` is refused while
    // parsing.
    return {
        bind<&Revert::rev>(Arg::positional("rev").required().parse_with(cli::ValueParser::i64())),
        bind<&Revert::message>(message_option().required().about("Title of the draft")),
        bind<&Revert::external_ref>(ref_option()),
    };
}

std::vector<cli::Field<C::List>> C::List::fields() {
    return {
        bind<&List::state>(Arg::option("state")),
        bind<&List::mine>(Arg::flag("mine").about("Only mine")),
        bind<&List::needs_review>(Arg::flag("needs_review").about("Only those I can approve")),
    };
}

std::vector<cli::Field<C::Show>> C::Show::fields() { return {bind<&Show::cs>(cs_positional())}; }

// CS and the decision belong before `--as`: `review CS DECISION --as net ops` yields the teams net
// and ops, while in `review --as net ops CS DECISION` the option takes all four words and the
// required positionals are left unfilled.
std::vector<cli::Field<C::Review>> C::Review::fields() {
    return {
        bind<&Review::cs>(cs_positional().required()),
        bind<&Review::decision>(Arg::positional("decision").required().parse_with(parser_of<ReviewDecision>())),
        bind<&Review::message>(message_option()),
        // Every following word up to the next option is one more team.
        bind<&Review::acting_as>(
            Arg::option("acting_as").long_("as").many().repeatable().about("Teams the approval counts for")),
    };
}

std::vector<cli::Field<C::Merge>> C::Merge::fields() {
    return {bind<&Merge::cs>(cs_positional()), bind<&Merge::rollout>(Arg::flag("rollout"))};
}

std::vector<cli::Field<C::Close>> C::Close::fields() { return {bind<&Close::cs>(cs_positional())}; }

const rows::Table<C> C::rows = changeset_rows;

}  // namespace va_deveziru
