#pragma once

// Command levels as row tables, in the spirit of git's `cmd_struct
// commands[]`: each level of the command tree (the top level, and every
// subcommand enumeration) is one constant array of rows, and the parser
// definitions, the readers and what the program start sets up all follow
// from it. A row names its command, says what it is about, which payload the
// command line becomes and what must be set up before it runs.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "va-deveziru/cli/model.hpp"

namespace va_deveziru {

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

// One command of a level whose payload type is E (a variant holder).
template <class E>
struct Row {
    std::string_view name;
    std::string_view about;
    // Its payload is a subcommand enumeration, so a subcommand is required.
    bool group = false;
    void (*define)(cli::CommandDef&) = nullptr;
    E (*read)(const cli::Matches&) = nullptr;
    Setup (*setup)(const E&) = nullptr;
    // Of its alternative in E's variant, which the rows follow in order.
    std::size_t index = 0;
    // False when `define` is known to add no subcommands, so a walk over
    // the tree (the registry) need not run it.
    bool may_have_subcommands = true;
};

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

// A leaf of a subcommand enumeration E whose alternative A is either empty
// or an argument record (cli::Record).
template <class E, class A, Setup S>
constexpr Row<E> leaf(std::string_view name, std::string_view about) {
    using Variant = decltype(E::value);
    Row<E> row{name, about, false, nullptr, nullptr, [](const E&) { return S; }, index_of<Variant, A>()};
    if constexpr (cli::Record<A>) {
        row.define = [](cli::CommandDef& c) { cli::define_record<A>(c); };
        row.read = [](const cli::Matches& m) { return E{cli::read_record<A>(m)}; };
        row.may_have_subcommands = cli::Shaped<A>;
    } else {
        static_assert(std::is_empty_v<A>, "a leaf carries an argument record or nothing");
        row.define = [](cli::CommandDef&) {};
        row.read = [](const cli::Matches&) { return E{A{}}; };
        row.may_have_subcommands = false;
    }
    return row;
}

// A subcommand of E that is itself a group: its alternative A carries the
// enumeration of the level below as `command`, whose rows say what each of
// its subcommands needs.
template <class E, class A>
constexpr Row<E> subgroup(std::string_view name, std::string_view about) {
    using Inner = decltype(A::command);
    return {name,
            about,
            true,
            [](cli::CommandDef& c) { Inner::define_subcommands(c); },
            [](const cli::Matches& m) { return E{A{Inner::from_matches(m)}}; },
            [](const E& e) { return std::get<A>(e.value).command.setup(); },
            index_of<decltype(E::value), A>()};
}

// Adds a command per row, in order; each one's arguments and subcommands
// are defined when first asked for.
template <class E>
void define(cli::CommandDef& cmd, std::span<const Row<E>> table) {
    for (const Row<E>& row : table) {
        cli::CommandDef sub{std::string(row.name), std::string(row.about), row.define};
        if (row.group) sub.require_subcommand();
        sub.may_have_subcommands = row.may_have_subcommands;
        cmd.add(std::move(sub));
    }
}

// Reads the chosen subcommand of `m` through its row.
template <class E>
E read(const cli::Matches& m, std::span<const Row<E>> table) {
    auto [name, sub] = m.required_subcommand();
    for (const Row<E>& row : table)
        if (row.name == name) return row.read(sub);
    cli::internal_error("no row reads the subcommand " + std::string(name));
}

// What the chosen command needs set up.
template <class E>
Setup setup(const E& value, std::span<const Row<E>> table) {
    return table[value.value.index()].setup(value);
}

}  // namespace rows
}  // namespace va_deveziru
