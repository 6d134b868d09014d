#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "cv-core/words.hpp"

// One finding of a check. The local spec check makes them and the management
// API sends them in its replies; both end up as one text line for people.
namespace cv_spec {

// The stage of checking that produced a finding. Local findings are always L0;
// the other levels only come from the server.
enum class Level { L0, L1, L2, L3 };

// How grave a finding is. Local findings are always Error.
enum class Severity { Error, Warning, Info };

}  // namespace cv_spec

template <>
struct cv_core::Words<cv_spec::Level> {
    static constexpr std::array<std::string_view, 4> list{"syntax", "spec", "schema", "sandbox"};
};
template <>
struct cv_core::Words<cv_spec::Severity> {
    static constexpr std::array<std::string_view, 3> list{"error", "warning", "info"};
};

namespace cv_spec {

// "syntax", "spec", "schema", "sandbox".
constexpr std::string_view to_string(Level level) { return cv_core::word(level); }
// "error", "warning", "info".
constexpr std::string_view to_string(Severity severity) { return cv_core::word(severity); }

struct Diagnostic {
    Level level = Level::L0;
    Severity severity = Severity::Error;
    std::string code;     // dotted, area then reason: "spec.invalid_name"
    std::string message;  // one sentence for people
    std::optional<std::string> file;  // spec path, '/'-separated
    std::optional<std::string> path;  // dotted key path inside the document
    std::optional<std::uint32_t> line;  // 1-based
    std::optional<std::string> host;
    std::optional<std::string> agent_kind;  // as the server wrote it; never matched
    std::optional<std::string> agent_version;
    std::optional<std::string> artifact_hash;

    // A finding with severity Error and every optional field absent.
    static Diagnostic new_(Level level, std::string code, std::string message);
    // The usual local finding: level L0 with `file` set.
    static Diagnostic with_file(std::string code, std::string message, std::string file);

    // Builder steps: set (or replace) the key path / file and hand the record on,
    // so they chain after a constructor.
    Diagnostic at_path(std::string key_path) &&;
    Diagnostic in_file(std::string spec_file) &&;

    // Reads the server's JSON form: an object keyed by field name (unknown keys
    // ignored, null for an absent optional) or an array of the fields in
    // declaration order. Throws cv_core::Error naming the first fault.
    static Diagnostic from_json(const nlohmann::json& value);
    // Reads every element of a JSON array, all or nothing: throws
    // cv_core::Error when the value is no array or any element is unreadable.
    static std::vector<Diagnostic> list_from_json(const nlohmann::json& value);

    bool operator==(const Diagnostic&) const = default;
};

// Puts the findings of one file in the order they are reported: by message,
// byte by byte, keeping the order of equal messages (a stable sort).
void sort_by_message(std::vector<Diagnostic>& findings);

// The debugging text: the record name and its fields in order.
std::string debug_text(const Diagnostic& diagnostic);
std::ostream& operator<<(std::ostream& out, const Diagnostic& diagnostic);

}  // namespace cv_spec
