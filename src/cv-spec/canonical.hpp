#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "cv-spec/canonical_tree.hpp"
#include "cv-spec/toml_comments.hpp"

namespace cv_core {
class SpecKind;
}

// The one canonical TOML text of an accepted spec document: importers write
// only this text, and the working copy counts a file as unchanged when its
// canonical text equals its base bytes, so the same document must always
// give the same bytes. It is laid out from the document's JSON form, with
// the comments of the source text put back beside their keys.
namespace cv_spec::canonical {

using toml_comments::Comments;
using toml_comments::KeyPath;

// A fixed list of key names. A table written with a key order lists the
// keys of the order it has, in the order's sequence, then all its other keys
// in ascending byte order.
using KeyOrder = std::span<const std::string_view>;

// ---- the whole document

// The canonical text of a document's JSON form (an object with apiVersion,
// kind, metadata and spec; other top-level keys are not written) for a spec
// of `kind`, with `comments` put back in place. Never fails.
// `expected` is what the text is likely to take, room made beforehand.
std::string write_document(const nlohmann::json& document, cv_core::SpecKind kind, const Comments& comments,
                           std::size_t expected = 1024);

// The comments of a spec file's source text; none at all when the TOML
// reader refuses the text. Never fails.
Comments read_comments(std::string_view text);

// What the spec file check runs on a file it has accepted: the canonical
// text of `document` (the object's JSON form) with the comments of `source`,
// the text the check has just read. The source is not read a second time by
// the TOML reader; it is known to be good.
std::string canonical_text(const nlohmann::json& document, cv_core::SpecKind kind, std::string_view source);
// The same text from the tree of a typed object (objects::to_tree), which
// builds no JSON value: the check's way.
std::string canonical_text(const Tree& document, cv_core::SpecKind kind, std::string_view source);

// ---- the layout of tables

// Whether `table` stands for a value filled in later: it has a secretRef
// key, or a param key, or each = true, or only the key label, or a string
// under targets.
bool is_reference(const nlohmann::json& table);

// Whether a template parameter may be one line of the parameters table: no
// table among its values, no array of non-reference tables, and an inline
// text of at most 120 bytes.
bool fits_inline(const nlohmann::json& table);

// The key order of a spec table of `kind`.
KeyOrder spec_order(cv_core::SpecKind kind);

// ---- single values, keys and inline tables

// The TOML text of a value, on one line (apart from a multi-line string).
// Tables are written inline. Null is written as the empty string.
std::string write_value(const nlohmann::json& value);

// The same texts appended to `out`, for writers that build one text.
void append_value(std::string& out, const nlohmann::json& value);
// append_value while `out` stays within `limit` bytes: false once it has
// grown past them, the value then written only in part.
bool append_value_within(std::string& out, const nlohmann::json& value, std::size_t limit);
void append_key(std::string& out, std::string_view key);
void append_string_text(std::string& out, std::string_view text);
void append_quoted(std::string& out, std::string_view text);

// The keys of `table` in `order` (all in byte order without one).
std::vector<const std::string*> ordered_keys(const nlohmann::json& table, std::optional<KeyOrder> order);

// "{ k = v, ... }" with the keys in `order`, appended to `out`.
void append_ordered_inline(std::string& out, const nlohmann::json& table, KeyOrder order);

// A key bare when it is made only of ASCII letters, digits, "-" and "_",
// else as a basic string.
std::string key_text(std::string_view key);

// A multi-line literal string for a text with line feeds that can stand in
// one, else a basic string.
std::string string_text(std::string_view text);

// A basic (double-quoted) string with TOML's escapes.
std::string quote_string(std::string_view text);

// The shortest text that reads back as exactly `value` (finite): positional
// with at least one decimal, or scientific for magnitudes of 1e16 and more
// and below 1e-4.
std::string float_text(double value);

}  // namespace cv_spec::canonical
