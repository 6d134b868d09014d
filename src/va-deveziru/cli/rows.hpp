#pragma once

// Command levels as row tables, in the spirit of git's `cmd_struct
// commands[]`: each level of the command tree (the top level, and every
// subcommand enumeration) is one constant array of rows, and a row is the
// whole command: its name, what it is about, the record the command line
// becomes, what must be set up before it runs, what it touches and its
// handler. Parsing, help, the registry, the setup of a run and the dispatch
// to the handler all follow from the rows.
//
// A level is a struct holding `std::variant<...> value` over its commands and
// `static const rows::Table<Level> rows`, defined beside its row array. A
// leaf's row names its handler, `output::ExitStatus h(A, const
// cmds::CommandEnv&)`, whose parameter type picks the alternative A: a leaf
// without a handler has no row, and a level whose rows do not follow its
// variant one for one fails its `static_assert`.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "va-deveziru/cli/effect.hpp"
#include "va-deveziru/cli/model.hpp"
#include "va-deveziru/output/output.hpp"

namespace va_deveziru {

namespace cmds {
struct CommandEnv;
}

// What the program start prepares before a command runs (git's RUN_SETUP).
// Nothing is prepared that the row does not ask for: a command that needs no
// server never reads the contexts file's server, CA or token.
enum class Setup : std::uint8_t {
    None,         // local files named on the command line at most
    Contexts,     // the contexts store (login and context)
    Server,       // the API client of the chosen context, built on first use
    // The working copy the command works in, when there is one, held under
    // its lock (workcopy_lock.hpp) for the whole run, and the API client on
    // first use: shared by commands that only read it, exclusive for those
    // that change it.
    WorkingCopy,
    WorkingCopyWrite,
};

namespace rows {

// One command of a level E.
template <class E>
struct Row {
    std::string_view name;
    std::string_view about;
    // Of its alternative in E's variant, which the rows follow in order.
    std::size_t index = 0;
    // Its payload is a subcommand enumeration, so a subcommand is required.
    bool group = false;
    // False when `define` is known to add no subcommands, so a walk over
    // the tree (the registry) need not run it.
    bool may_have_subcommands = true;
    // A leaf's: what it needs set up, what it touches and whether the
    // assistant's shell offers it (never a command that writes on the
    // server). A group's setup is its chosen subcommand's.
    Setup setup = Setup::None;
    std::optional<Effect> effect;
    bool for_assistant = false;

    void (*define)(cli::CommandDef&) = nullptr;
    E (*read)(const cli::Matches&) = nullptr;
    Setup (*chosen_setup)(const E&) = nullptr;
    output::ExitStatus (*run)(E&&, const cmds::CommandEnv&) = nullptr;

    // Left out of the assistant's shell although it changes nothing on the
    // server (the client's own credentials and contexts, the registry).
    constexpr Row not_for_assistant() const {
        Row row = *this;
        row.for_assistant = false;
        return row;
    }
};

template <class E>
using Table = std::span<const Row<E>>;

template <class Variant, class A, std::size_t I = 0>
constexpr std::size_t index_of() {
    static_assert(I < std::variant_size_v<Variant>, "not an alternative of the level's variant");
    if constexpr (std::is_same_v<std::variant_alternative_t<I, Variant>, A>) return I;
    else return index_of<Variant, A, I + 1>();
}

// Whether the rows follow the variant's alternatives one for one, in order.
template <class Variant, std::size_t N>
constexpr bool follow_variant(const auto& table) {
    if (N != std::variant_size_v<Variant>) return false;
    for (std::size_t i = 0; i < N; ++i)
        if (table[i].index != i) return false;
    return true;
}

// ------------------------------------------------------------ a level

// Adds a command per row, in order; each one's arguments and subcommands
// are defined when first asked for.
template <class E>
void define(cli::CommandDef& cmd) {
    for (const Row<E>& row : E::rows) {
        cli::CommandDef sub{std::string(row.name), std::string(row.about), row.define};
        if (row.group) sub.require_subcommand();
        sub.may_have_subcommands = row.may_have_subcommands;
        sub.effect = row.effect;
        sub.for_assistant = row.for_assistant;
        cmd.add(std::move(sub));
    }
}

// Reads the chosen subcommand of `m` through its row.
template <class E>
E read(const cli::Matches& m) {
    auto [name, sub] = m.required_subcommand();
    for (const Row<E>& row : E::rows)
        if (row.name == name) return row.read(sub);
    cli::internal_error("no row reads the subcommand " + std::string(name));
}

// What the chosen command needs set up.
template <class E>
Setup setup(const E& value) {
    const Row<E>& row = E::rows[value.value.index()];
    return row.chosen_setup ? row.chosen_setup(value) : row.setup;
}

// Runs the chosen command's handler and gives its exit status.
template <class E>
output::ExitStatus run(E value, const cmds::CommandEnv& env) {
    const Row<E>& row = E::rows[value.value.index()];
    return row.run(std::move(value), env);
}

// ------------------------------------------------------------ rows

namespace detail {

// The alternative a leaf's handler takes.
template <class F>
struct HandlerOf;
template <class A>
struct HandlerOf<output::ExitStatus (*)(A, const cmds::CommandEnv&)> {
    using type = A;
};

}  // namespace detail

// A row whose command carries the record (or empty struct) P, wrapped in
// the alternative V of E (P itself, or a struct holding it as `args`).
template <class E, class V, class P>
constexpr Row<E> leaf_row(std::string_view name, std::string_view about, Setup setup, Effect effect) {
    Row<E> row;
    row.name = name;
    row.about = about;
    row.index = index_of<decltype(E::value), V>();
    row.setup = setup;
    row.effect = effect;
    row.for_assistant = effect != Effect::RemoteWrite;
    if constexpr (cli::Record<P>) {
        row.define = [](cli::CommandDef& c) { cli::define_record<P>(c); };
        row.may_have_subcommands = cli::Shaped<P>;
    } else {
        static_assert(std::is_empty_v<P>, "a leaf carries an argument record or nothing");
        row.define = [](cli::CommandDef&) {};
        row.may_have_subcommands = false;
    }
    return row;
}

template <class P>
P read_payload(const cli::Matches& m) {
    if constexpr (cli::Record<P>) return cli::read_record<P>(m);
    else return P{};
}

// A leaf of E, run by `Handler`: its parameter type is the leaf's
// alternative of E's variant, an argument record or an empty struct.
template <class E, auto Handler>
constexpr Row<E> leaf(std::string_view name, std::string_view about, Setup setup, Effect effect) {
    using A = typename detail::HandlerOf<decltype(Handler)>::type;
    Row<E> row = leaf_row<E, A, A>(name, about, setup, effect);
    row.read = [](const cli::Matches& m) { return E{read_payload<A>(m)}; };
    row.run = [](E&& e, const cmds::CommandEnv& env) { return Handler(std::get<A>(std::move(e.value)), env); };
    return row;
}

// A leaf of E whose alternative V holds the record its handler takes as
// `args` (so that several leaves may share one record type).
template <class E, class V, auto Handler>
constexpr Row<E> wrapped(std::string_view name, std::string_view about, Setup setup, Effect effect) {
    using P = typename detail::HandlerOf<decltype(Handler)>::type;
    Row<E> row = leaf_row<E, V, P>(name, about, setup, effect);
    row.read = [](const cli::Matches& m) { return E{V{read_payload<P>(m)}}; };
    row.run = [](E&& e, const cmds::CommandEnv& env) { return Handler(std::move(std::get<V>(e.value).args), env); };
    return row;
}

// A subcommand of E that is itself a level: its alternative A carries the
// level below as `command`, whose rows say what each of its commands needs
// and which handler runs it.
template <class E, class A>
constexpr Row<E> subgroup(std::string_view name, std::string_view about) {
    using Inner = decltype(A::command);
    Row<E> row;
    row.name = name;
    row.about = about;
    row.index = index_of<decltype(E::value), A>();
    row.group = true;
    row.define = [](cli::CommandDef& c) { rows::define<Inner>(c); };
    row.read = [](const cli::Matches& m) { return E{A{rows::read<Inner>(m)}}; };
    row.chosen_setup = [](const E& e) { return rows::setup<Inner>(std::get<A>(e.value).command); };
    row.run = [](E&& e, const cmds::CommandEnv& env) {
        return rows::run(std::get<A>(std::move(e.value)).command, env);
    };
    return row;
}

}  // namespace rows
}  // namespace va_deveziru
