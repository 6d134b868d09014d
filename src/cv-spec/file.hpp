#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "cv-spec/diagnostic.hpp"
#include "cv-spec/document.hpp"

// The check of one spec file: the single entry of the local spec engine.
// The working copy, the journey commands and every importer go through it.
// It reads nothing but its arguments, keeps no state and prints nothing.
namespace cv_spec::file {

// An accepted spec file.
struct CheckedFile {
    std::string path;  // exactly as passed
    objects::SpecObject object;
    std::string canonical;  // the file's canonical TOML text
};

// The outcome of a check: the accepted value, or the file's findings (never
// empty, sorted by message), each an error of level L0 in the file.
template <class T>
struct Checked {
    std::optional<T> value;
    std::vector<Diagnostic> diagnostics;

    bool ok() const noexcept { return value.has_value(); }
};

// Checks the file at spec `path` holding `text` (UTF-8): the path rule, the
// TOML text under its limits, the document, then every validation rule.
// The first three stop with their one finding; validation reports all of
// its findings. An accepted file gets its object and canonical text.
Checked<CheckedFile> check_file(std::string_view path, std::string_view text);

// `check_file` keeping only the canonical text of an accepted file, with
// the same findings otherwise: what importers run before writing a file.
Checked<std::string> check_canonical(std::string_view path, std::string_view text);

// `check_canonical` of a text a program has just written from `document`,
// the JSON form the TOML reader gives back for that text: the same outcome
// without reading the text again. A document the reader's limits would
// refuse, or that holds a value TOML cannot write, is checked through its
// text, so every finding is worded as `check_canonical` words it.
Checked<std::string> check_written(std::string_view path, std::string_view text, const nlohmann::json& document);

// A document a program has made, checked as `check_written` checks its
// canonical text (written for `kind`, without comments). The text is
// written once when the document is already in its checked form, which is
// the usual case; `text` holds it whenever the check refuses.
struct CheckedDocument {
    Checked<std::string> checked;
    std::string text;
};
CheckedDocument check_document(std::string_view path, const nlohmann::json& document, cv_core::SpecKind kind);

// Whether `path` may name a spec file: a relative '/'-separated path of at
// most 1024 bytes ending in ".toml", with no empty, ".", ".." or hidden
// piece, and no control character or backslash. Also guards the working
// copy's tree walk and the unpacking of revision archives.
bool is_spec_path(std::string_view path);

// The check a working copy's walk makes of every spec file's text as it
// reads it, so also of every text written into one: it must be UTF-8.
// Throws "stream did not contain valid UTF-8".
void check_text(std::string_view text);

}  // namespace cv_spec::file
