#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cv-core/error.hpp"
#include "di-rivuvid/api.hpp"

// Chrome Recorder exports turned into journey files. Conservative: every
// recorded action it understands becomes one script statement; everything
// else stays visible as a "// TODO(import): {}" line and a warning. Literal
// typed texts are reported, recorded passwords never reach the file, and the
// result has passed the spec check before it is returned.
namespace di_rivuvid::import {

struct ChromeImportOptions {
    std::string name;   // the journey's name
    std::string owner;  // the owning team
    std::optional<std::string> interval;
    // The runner selector in its table form (matchLabels, matchExpressions).
    std::optional<nlohmann::json> selector;
};

// A literal text that the script types into a field; the text itself is
// not kept.
struct TypedValue {
    std::uint32_t line;    // the script line of the fill statement, from 1
    std::string selector;  // the locator's text
    std::uint64_t length;  // characters, not bytes

    bool operator==(const TypedValue&) const = default;
};

struct ImportedJourney {
    std::string file;  // "journeys/{name}.toml"
    std::string text;  // canonical TOML
    std::vector<std::string> warnings;
    std::vector<TypedValue> typed_values;
    std::uint32_t dropped_passwords = 0;
};

// An export that cannot be used ("invalid recording: {}") or a journey that
// would not be valid ("invalid journey: {}").
class ImportError : public cv_core::Error {
public:
    enum class Kind { Recording, Journey };

    ImportError(Kind kind, std::string detail);

    Kind kind() const noexcept { return kind_; }
    // The message without the "invalid ...: " lead.
    const std::string& detail() const noexcept { return detail_; }

private:
    Kind kind_;
    std::string detail_;
};

// One recorded selector, converted.
struct SelectorCandidate {
    api::Locator locator;
    std::uint8_t rank;  // 0 best (role and name) to 5 worst (a bare "aria/")
    std::string text;   // the recorded parts joined with " >> "
};

// The first "navigation" entry of a step's assertedEvents.
struct NavigationEvent {
    std::optional<std::string> url;    // when a non-empty string
    std::optional<std::string> title;  // trimmed, when not empty then

    bool operator==(const NavigationEvent&) const = default;
};

// Converts `recording` (the parsed export) into a journey file. Reads and
// writes nothing; the same input always gives the same result. Throws
// ImportError.
ImportedJourney import_chrome(const ChromeImportOptions& options, const nlohmann::json& recording);

SelectorCandidate convert_selector(std::span<const std::string> parts);
std::optional<NavigationEvent> navigation_event(const nlohmann::json& step);
// `text` as a JSON string literal, U+2028 and U+2029 escaped too, so that it
// is a JavaScript string literal on one line.
std::string js_string(std::string_view text);
// The title when there is one; else the URL's host and path; else the text.
std::string page_name(const std::optional<std::string>& title, std::string_view url);

}  // namespace di_rivuvid::import
