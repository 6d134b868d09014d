#pragma once

// The subcommands of `changeset`, from submit to close.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "va-deveziru/cli/model.hpp"
#include "va-deveziru/cli/rows.hpp"
#include "va-deveziru/values.hpp"

namespace va_deveziru {

// CS is the change set's id as the API knows it, passed on unchanged; where
// it is optional the handlers fall back on the working copy's change set.
struct ChangesetCommand {
    struct Submit {
        std::string message;
        std::optional<std::string> external_ref;
        static std::vector<cli::Field<Submit>> fields();
    };
    struct Validate {
        std::optional<std::string> cs;
        static std::vector<cli::Field<Validate>> fields();
    };
    struct Revert {
        std::int64_t rev = 0;
        std::string message;
        std::optional<std::string> external_ref;
        static std::vector<cli::Field<Revert>> fields();
    };
    struct List {
        std::optional<std::string> state;
        bool mine = false;
        bool needs_review = false;
        static std::vector<cli::Field<List>> fields();
    };
    struct Show {
        std::optional<std::string> cs;
        static std::vector<cli::Field<Show>> fields();
    };
    struct Review {
        std::string cs;
        ReviewDecision decision = ReviewDecision::Approve;
        std::optional<std::string> message;
        std::vector<std::string> acting_as;
        static std::vector<cli::Field<Review>> fields();
    };
    struct Merge {
        std::optional<std::string> cs;
        bool rollout = false;
        static std::vector<cli::Field<Merge>> fields();
    };
    struct Close {
        std::optional<std::string> cs;
        static std::vector<cli::Field<Close>> fields();
    };
    std::variant<Submit, Validate, Revert, List, Show, Review, Merge, Close> value;
    static const rows::Table<ChangesetCommand> rows;
};

}  // namespace va_deveziru
