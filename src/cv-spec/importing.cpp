/*
 * Common steps of the importers, from an input path to a checked layer and its report.
 * layer_document builds the JSON form, check_and_warn turns it into text and warnings, and
 * append_layer gives the layer a path that no earlier one in the list has. A refused spec check
 * does not stop the import: the text is kept and the findings travel as warnings. Unreadable
 * input, bad or repeated paths and text that is not UTF-8 do throw, the last two through
 * check_layers.
 */
#include "cv-spec/importing.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <system_error>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"
#include "cv-spec/canonical.hpp"
#include "cv-spec/file.hpp"

namespace cv_spec::importing {

using cv_core::Error;
using cv_core::text::fill;
using nlohmann::json;

namespace {

// Unicode's full lower-case mapping; plain ASCII, the usual case, skips ICU.
std::u32string lower_case(std::string_view text) {
    // The cast matters where char is signed: a byte of 0x80 or more would be negative there and
    // pass for ASCII.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        std::u32string out;
        out.reserve(text.size());
        for (char c : text) out.push_back(static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
        return out;
    }
    icu::UnicodeString lowered =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    // The root locale keeps names the same on every machine; under a Turkish locale "I" would
    // become a dotless i.
    lowered.toLower(icu::Locale::getRoot());
    std::u32string out;
    // ICU holds UTF-16, so a character beyond U+FFFF takes two units and the index moves by one or
    // two.
    for (std::int32_t i = 0; i < lowered.length();) {
        const UChar32 cp = lowered.char32At(i);
        out.push_back(static_cast<char32_t>(cp));
        i += U16_LENGTH(cp);
    }
    return out;
}

// The file name with trailing "/" and "." pieces dropped, or empty.
std::string_view last_piece(std::string_view path) {
    // For "a/b/./" the slash goes, then the piece ".", then the next slash, which leaves "b". A
    // path of only "." or "/" gives an empty name. ".." is returned as it stands, and the callers
    // refuse it.
    for (;;) {
        while (!path.empty() && path.back() == '/') path.remove_suffix(1);
        const std::size_t slash = path.rfind('/');
        const std::string_view piece = slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (piece != ".") return piece;
        path.remove_suffix(piece.size());
        if (path.empty()) return {};
    }
}

// The file name split at its last "." as the stem and the extension.
struct Split {
    std::string stem;
    std::optional<std::string> extension;
};

std::optional<Split> split_name(std::string_view path) {
    const std::string_view name = last_piece(path);
    if (name.empty() || name == "..") return std::nullopt;
    const std::size_t dot = name.rfind('.');
    // A leading dot starts no extension, so ".env" is all stem. "a.tar.gz" splits into "a.tar" and
    // "gz", and "name." has an empty extension rather than none.
    if (dot == std::string_view::npos || dot == 0) return Split{std::string(name), std::nullopt};
    return Split{std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

// A selector option as the TOML value of a layer: nulls left out, unsigned
// integers beyond the signed range as floats, which TOML integers cannot hold.
json toml_ready(const json& value) {
    // 9223372036854775807 stays an integer, while 9223372036854775808 becomes a float and larger
    // values may be rounded to the nearest double.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return json(static_cast<double>(value.get<std::uint64_t>()));
    }
    if (value.is_array()) {
        json out = json::array();
        for (const json& element : value) {
            // Later elements move up when a null is dropped: [1, null, 2] becomes [1, 2].
            if (!element.is_null()) out.push_back(toml_ready(element));
        }
        return out;
    }
    if (value.is_object()) {
        json out = json::object();
        for (const auto& [key, entry] : value.items()) {
            if (!entry.is_null()) out[key] = toml_ready(entry);
        }
        return out;
    }
    // A null passed in at the top comes back unchanged, so layer_document tests for it before
    // calling.
    return value;
}

}  // namespace

// ---- names

std::string normalize(std::string_view text, std::string_view kept) {
    // Turns text into a name of a-z, 0-9 and the characters in `kept`, with a run of others
    // becoming one "-". With "_" kept, "My  File_v2!" is lowered, its two spaces give one dash,
    // and the dash made from "!" is trimmed: "my-file_v2". An upper-case ASCII letter in `kept`
    // matches nothing, as the text is lowered first.
    const std::u32string kept_chars = cv_core::text::to_u32(kept);
    std::string out;
    for (char32_t c : lower_case(text)) {
        const bool plain = (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9');
        if (plain || kept_chars.find(c) != std::u32string::npos) {
            cv_core::text::append_utf8(out, c);
        } else if (!out.empty() && out.back() != '-') {
            out.push_back('-');  // a leading run would be trimmed anyway
        }
    }
    // Dashes are trimmed at both ends even when "-" is among the kept characters, though inner
    // runs of kept dashes stay. Text with nothing to keep gives an empty name, which callers must
    // expect.
    const std::size_t first = out.find_first_not_of('-');
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of('-') - first + 1);
}

std::optional<std::string> file_name(std::string_view path) {
    const std::string_view name = last_piece(path);
    if (name.empty() || name == "..") return std::nullopt;
    return std::string(name);
}

std::optional<std::string> file_stem(std::string_view path) {
    auto split = split_name(path);
    if (!split) return std::nullopt;
    return std::move(split->stem);
}

// Empty both for a path without a file name and for a name without an extension; file_stem tells
// the two apart.
std::optional<std::string> extension(std::string_view path) {
    auto split = split_name(path);
    if (!split) return std::nullopt;
    return std::move(split->extension);
}

// ---- reading inputs

namespace {

// An input that cannot be read: "reading {path}" over the cause.
[[noreturn]] void fail_reading(const std::filesystem::path& path, std::string cause) {
    Error e(std::move(cause));
    e.add_context(fill("reading {}", {path_text(path)}));
    throw e;
}

}  // namespace

std::string read_input(const std::filesystem::path& file) {
    try {
        return cv_core::fs::read_file(file, {.max_bytes = max_input_bytes, .utf8 = true});
    } catch (const cv_core::fs::ReadError& e) {
        // The limit is spelled out in this message, so it has to change together with
        // max_input_bytes.
        if (e.failure() == cv_core::fs::ReadFailure::too_large) fail_reading(file, "larger than 16 MiB");
        fail_reading(file, e.message());
    }
}

// Lists one level of a directory, without descending. Iteration has no fixed order, so the entries
// are sorted by name to make repeated imports agree.
std::vector<DirEntry> list_directory(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    // The error_code forms keep the library from throwing its own exception, so a directory that
    // cannot be opened fails with the same "reading ..." context as a file.
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) fail_reading(dir, cv_core::os_error(ec).message());
    std::vector<DirEntry> entries;
    // An entry the listing cannot step past ends it; what came before stays.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        std::error_code status_ec;
        const fs::file_status status = fs::status(path, status_ec);  // follows links
        // An entry whose status cannot be read is left out without failing the whole listing.
        if (status_ec) continue;
        entries.push_back({path_text(path.filename()), path, fs::is_regular_file(status), fs::is_directory(status)});
    }
    // std::string compares its bytes as unsigned char: byte order.
    std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return entries;
}

// ---- layers

void strip_nulls(json& value) {
    // Works in place, and erases the nulls of a level before descending into what remains. A
    // container emptied this way stays as an empty one, and a null at the top is left. Unlike
    // toml_ready, it does not touch numbers.
    if (value.is_array()) {
        auto& elements = value.get_ref<json::array_t&>();
        std::erase_if(elements, [](const json& element) { return element.is_null(); });
        for (json& element : elements) strip_nulls(element);
    } else if (value.is_object()) {
        auto& entries = value.get_ref<json::object_t&>();
        std::erase_if(entries, [](const auto& entry) { return entry.second.is_null(); });
        for (auto& [key, entry] : entries) strip_nulls(entry);
    }
}

json layer_document(std::string_view name, std::string_view source, const ImportOptions& options,
                    cv_core::AgentKind agent_kind) {
    // A missing or null selector becomes an empty table, so the spec has a selector in either
    // case.
    json selector = options.selector && !options.selector->is_null() ? toml_ready(*options.selector) : json::object();
    // Built member by member: a braced list would copy each value on its way in.
    json metadata = json::object();
    metadata["name"] = name;
    metadata["owner"] = options.owner;
    metadata["description"] = fill("Imported from {}", {source});
    json spec = json::object();
    spec["precedence"] = options.precedence;
    spec["agentKind"] = agent_kind.fmt();
    spec["selector"] = std::move(selector);
    json document = json::object();
    document["apiVersion"] = "v1alpha1";
    document["kind"] = "Layer";
    document["metadata"] = std::move(metadata);
    document["spec"] = std::move(spec);
    return document;
}

// Prefix "layers//" and name "imported-imported-web" give "layers/web.toml". An empty prefix gives
// "/web.toml", which check_paths refuses as absolute.
std::string layer_path(std::string_view prefix, std::string_view layer_name) {
    while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
    constexpr std::string_view imported = "imported-";
    while (layer_name.starts_with(imported)) layer_name.remove_prefix(imported.size());
    return fill("{}/{}.toml", {prefix, layer_name});
}

std::string write_layer(const json& document) {
    return canonical::write_document(document, cv_core::SpecKind::Layer, canonical::Comments{});
}

namespace {

// An accepted layer is replaced by its canonical text. A refused one keeps the text it came with,
// and its findings are added after the warnings already there.
std::string keep_or_warn(file::Checked<std::string> checked, std::string text, std::vector<std::string>& warnings) {
    if (checked.ok()) return std::move(*checked.value);
    for (const Diagnostic& finding : checked.diagnostics) warnings.push_back(finding_warning(finding));
    return text;
}

}  // namespace

// Starts with the key at fault or, without one, the file. append_layer looks for this "file: "
// start when it renames a layer, so the two must change together.
std::string finding_warning(const Diagnostic& finding) {
    return fill("{}: {}", {finding.path.value_or(finding.file.value_or("")), finding.message});
}

std::string check_and_warn(std::string_view path, std::string text, std::vector<std::string>& warnings) {
    auto checked = file::check_canonical(path, text);
    // The check has finished with the text by now, so moving it is fine; the result owns its own
    // strings.
    return keep_or_warn(std::move(checked), std::move(text), warnings);
}

std::string check_and_warn(std::string_view path, const json& document, std::vector<std::string>& warnings) {
    // On success `text` may be empty, which does no harm because keep_or_warn returns it only
    // after a refusal.
    auto [checked, text] = file::check_document(path, document, cv_core::SpecKind::Layer);
    return keep_or_warn(std::move(checked), std::move(text), warnings);
}

void append_layer(std::vector<ImportedLayer>& layers, ImportedLayer layer) {
    auto taken = [&](const std::string& path) {
        return std::any_of(layers.begin(), layers.end(), [&](const ImportedLayer& l) { return l.path == path; });
    };
    const std::string checked_at = layer.path;
    // The suffix is added again until the path is free: with "a/web.toml" and "a/web-2.toml"
    // taken, a third "a/web.toml" ends as "a/web-2-2.toml". The path grows each round, so the loop
    // ends.
    while (taken(layer.path)) {
        const std::size_t at = layer.path.find(".toml");
        if (at == std::string::npos) break;  // a layer path always ends in ".toml"
        layer.path.replace(at, 5, "-2.toml");
    }
    if (layer.path != checked_at) {
        // The findings that name no key named the file by the path it was
        // checked at: they are of the file written.
        const std::string named = checked_at + ": ";
        for (std::string& warning : layer.warnings) {
            // The match takes in the ": " but only the path is replaced, so "a/web.toml: text"
            // becomes "a/web-2.toml: text". Warnings that start with a key stay as they are.
            if (warning.starts_with(named)) warning.replace(0, checked_at.size(), layer.path);
        }
    }
    layers.push_back(std::move(layer));
}

// ---- writing and reporting

void check_paths(std::span<const std::string> paths) {
    // The form of all paths is checked before any repeat is looked for, so an invalid path is
    // reported first.
    for (const std::string& path : paths) {
        if (!file::is_spec_path(path)) throw Error(fill("{} is not a spec path", {path}));
    }
    // The set holds views into `paths`, which outlives it. Paths are compared byte for byte, so
    // "a.toml" and "A.toml" count as different.
    std::set<std::string_view> seen;
    for (const std::string& path : paths) {
        if (!seen.insert(path).second) throw Error(fill("{} is written twice by this import", {path}));
    }
}

void check_layer_paths(std::span<const ImportedLayer> layers) {
    std::vector<std::string> paths;
    paths.reserve(layers.size());
    for (const ImportedLayer& layer : layers) paths.push_back(layer.path);
    check_paths(paths);
}

void check_text(std::string_view path, std::string_view text) {
    try {
        file::check_text(text);
    } catch (Error& e) {
        // Caught by reference and rethrown with a bare throw, so the added path stays on the
        // exception the caller sees.
        e.add_context(std::string(path));
        throw;
    }
}

void check_layers(std::span<const ImportedLayer> layers) {
    // Paths come first, so a text fault is reported under a path already known to be valid and
    // unique.
    check_layer_paths(layers);
    for (const ImportedLayer& layer : layers) check_text(layer.path, layer.content);
}

std::vector<std::string> report_lines(std::span<const ImportedLayer> layers) {
    std::vector<std::string> lines;
    for (const ImportedLayer& layer : layers) {
        // One summary line per layer, such as "in.json → layers/web.toml (2 instance(s))",
        // followed by its warnings, indented.
        lines.push_back(fill("{} → {} ({} instance(s))",
                             {layer.source, layer.path, std::to_string(layer.instances.size())}));
        for (const std::string& warning : layer.warnings) lines.push_back("  warning: " + warning);
    }
    return lines;
}

json layers_json(std::span<const ImportedLayer> layers) {
    // Made an array at the start so that an import without layers reports [] and not null.
    json items = json::array();
    for (const ImportedLayer& layer : layers) {
        // The JSON library reads a list of pairs that begin with strings as an object. The layer's
        // content is left out of the report.
        items.push_back({{"source", layer.source},
                         {"path", layer.path},
                         {"instances", layer.instances},
                         {"warnings", layer.warnings}});
    }
    return items;
}

}  // namespace cv_spec::importing
