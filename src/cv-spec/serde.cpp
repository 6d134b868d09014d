/*
 * Turns single JSON values or texts into C++ values for the record readers, and an agent kind back
 * into JSON. The functions share no state and do not call each other. Each reader either returns a
 * value that fits or throws ReadError with a message naming both what came and what was expected.
 */
#include "cv-spec/serde.hpp"

#include "cv-core/text.hpp"
#include "cv-spec/objects_read.hpp"
#include "cv-spec/read_error.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <limits>
#include <utility>

namespace cv_spec::serde {

namespace {

using cv_core::text::fill;
using objects::read::describe;

}  // namespace

nlohmann::json agent_kind_serialize(cv_core::AgentKind kind) { return std::string(kind.fmt()); }

cv_core::AgentKind agent_kind_visit_str(std::string_view text) {
    if (const auto kind = cv_core::from_word<cv_core::AgentKind::Value>(text)) return *kind;
    throw ReadError(fill("unknown variant `{}`, expected {}",
                         {text, objects::read::name_list(cv_core::words<cv_core::AgentKind::Value>())}));
}

std::uint32_t de_u32_from_number(const nlohmann::json& number) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint32_t>::max();
    // This test has to come first: nlohmann's is_number_integer is also true for unsigned values,
    // and reading one above the int64 range as signed would turn it negative.
    if (number.is_number_unsigned()) {
        const std::uint64_t n = number.get<std::uint64_t>();
        if (n <= max) return static_cast<std::uint32_t>(n);
        throw ReadError(fill("invalid value: {}, expected {}", {describe(number), "u32"}));
    }
    if (number.is_number_integer()) {
        const std::int64_t n = number.get<std::int64_t>();
        // nlohmann keeps non-negative parsed integers unsigned, but a value
        // built in code may hold one as signed.
        if (n >= 0 && static_cast<std::uint64_t>(n) <= max) return static_cast<std::uint32_t>(n);
        throw ReadError(fill("invalid value: {}, expected {}", {describe(number), "u32"}));
    }
    throw ReadError(fill("invalid type: {}, expected {}", {describe(number), "u32"}));
}

std::optional<std::string> de_opt_string(nlohmann::json value) {
    if (value.is_null()) return std::nullopt;
    // The parameter is the function's own value, so its text can be moved out instead of copied
    // again.
    if (value.is_string()) return std::move(value.get_ref<std::string&>());
    throw ReadError(fill("invalid type: {}, expected {}", {describe(value), "a string"}));
}

}  // namespace cv_spec::serde
