#pragma once

// The arguments of the administration commands about people: `user`,
// `team` (with `team member`) and `role-binding`. Every text reaches the
// handler as typed; names are resolved to ids there.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "va-deveziru/cli/model.hpp"
#include "va-deveziru/cli/rows.hpp"

namespace va_deveziru {

struct UserCommand {
    struct List {};
    struct Add {
        std::string username;
        static std::vector<cli::Field<Add>> fields();
    };
    // A member's id, subject, e-mail address or display name.
    struct Disable {
        std::string user;
        static std::vector<cli::Field<Disable>> fields();
    };
    struct Enable {
        std::string user;
        static std::vector<cli::Field<Enable>> fields();
    };
    std::variant<List, Add, Disable, Enable> value;
    static const rows::Table<UserCommand> rows;
};

// `team member`: the team by slug or id, the user as `user disable` takes it.
struct TeamMemberCommand {
    struct Add {
        std::string team;
        std::string user;
        static std::vector<cli::Field<Add>> fields();
    };
    struct Remove {
        std::string team;
        std::string user;
        static std::vector<cli::Field<Remove>> fields();
    };
    std::variant<Add, Remove> value;
    static const rows::Table<TeamMemberCommand> rows;
};

// A team is named by its slug or its id.
struct TeamCommand {
    struct List {};
    struct Show {
        std::string team;
        static std::vector<cli::Field<Show>> fields();
    };
    struct Create {
        std::string slug;
        std::optional<std::string> display_name;
        std::optional<std::string> external_id;
        static std::vector<cli::Field<Create>> fields();
    };
    struct Update {
        std::string team;
        std::optional<std::string> display_name;
        // Given empty, it clears the external id.
        std::optional<std::string> external_id;
        static std::vector<cli::Field<Update>> fields();
    };
    struct Delete {
        std::string team;
        static std::vector<cli::Field<Delete>> fields();
    };
    struct Member {
        TeamMemberCommand command;
    };
    std::variant<List, Show, Create, Update, Delete, Member> value;
    static const rows::Table<TeamCommand> rows;
};

// Times are RFC 3339 by their help and travel unchecked: the server judges them.
struct RoleBindingCommand {
    struct List {
        bool due = false;
        static std::vector<cli::Field<List>> fields();
    };
    // The parser lets through exactly one subject (`user` or `team`) and at
    // most one scope (`tenant`, `owner` or `selector`).
    struct Create {
        std::optional<std::string> user;
        std::optional<std::string> team;
        std::string role;
        bool tenant = false;
        std::optional<std::string> owner;
        std::optional<std::string> selector;
        std::optional<std::string> expires;
        std::optional<std::string> review_due;
        static std::vector<cli::Field<Create>> fields();
    };
    // `expires` and `no_expiry` never come together.
    struct Review {
        std::string id;
        std::optional<std::string> next;
        std::optional<std::string> expires;
        bool no_expiry = false;
        static std::vector<cli::Field<Review>> fields();
    };
    struct Delete {
        std::string id;
        static std::vector<cli::Field<Delete>> fields();
    };
    std::variant<List, Create, Review, Delete> value;
    static const rows::Table<RoleBindingCommand> rows;
};

}  // namespace va_deveziru
