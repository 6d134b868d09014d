#include "cv-spec/file.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"
#include "cv-spec/canonical.hpp"
#include "cv-spec/parse.hpp"
#include "cv-spec/toml_depth.hpp"
#include "cv-spec/validate.hpp"

namespace cv_spec::file {
namespace {

constexpr std::size_t max_path_bytes = 1024;

Checked<CheckedFile> refused(Diagnostic finding) { return {std::nullopt, {std::move(finding)}}; }

Diagnostic syntax_fault(const parse::ParseError& e, const std::string& file) {
    Diagnostic finding = Diagnostic::with_file("spec.syntax", e.full_text(), file);
    finding.line = e.line();
    return finding;
}

bool is_forbidden_char(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == U'\\'; }

// Whether the TOML reader would take the text written from `value` back
// as `value`, within the limits it reads spec files under.
bool reads_back(const nlohmann::json& value, std::size_t depth, std::uint64_t& keys) {
    if (depth > parse::max_depth) return false;
    switch (value.type()) {
        case nlohmann::json::value_t::string: return value.get_ref<const std::string&>().size() <= parse::max_string_bytes;
        case nlohmann::json::value_t::number_float: return std::isfinite(value.get<double>());
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::boolean: return true;
        case nlohmann::json::value_t::array:
            return std::all_of(value.begin(), value.end(),
                               [&](const nlohmann::json& element) { return reads_back(element, depth + 1, keys); });
        case nlohmann::json::value_t::object:
            for (const auto& entry : value) {
                if (++keys > parse::max_keys || !reads_back(entry, depth + 1, keys)) return false;
            }
            return true;
        default: return false;  // null, binary, discarded
    }
}

// Whether two trees would be written alike: the same types, values and
// keys throughout. Unlike the JSON library's equality, 5 and 5.0 differ.
bool same_tree(const nlohmann::json& a, const nlohmann::json& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case nlohmann::json::value_t::array:
            return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same_tree);
        case nlohmann::json::value_t::object: {
            const auto& x = a.get_ref<const nlohmann::json::object_t&>();
            const auto& y = b.get_ref<const nlohmann::json::object_t&>();
            return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](const auto& p, const auto& q) {
                       return p.first == q.first && same_tree(p.second, q.second);
                   });
        }
        case nlohmann::json::value_t::number_float:
            // Bit for bit, so -0.0 and 0.0 stay apart.
            return std::bit_cast<std::uint64_t>(a.get<double>()) == std::bit_cast<std::uint64_t>(b.get<double>());
        default: return a == b;
    }
}

}  // namespace

namespace {

// Whether `text` is UTF-8 without a character a spec path may not hold.
bool clean_text(std::string_view text) {
    // A path is text: bytes that are not UTF-8 name no spec file.
    if (!cv_core::text::is_valid_utf8(text)) return false;
    bool clean = true;
    cv_core::text::for_each_char(text, [&](char32_t c) { clean = clean && !is_forbidden_char(c); });
    return clean;
}

}  // namespace

bool is_spec_path(std::string_view path) {
    if (path.size() <= 4 || !path.ends_with(".toml")) return false;
    if (path.size() > max_path_bytes) return false;
    if (path.front() == '/') return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view piece = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (piece.empty() || piece.front() == '.') return false;  // ".", ".." and hidden names included
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    // Most paths are ASCII, each byte a character of its own: a walk asks
    // this of every file it meets, so they are not decoded.
    for (const char byte : path) {
        const auto c = static_cast<unsigned char>(byte);
        if (c >= 0x80) return clean_text(path);
        if (is_forbidden_char(c)) return false;
    }
    return true;
}

void check_text(std::string_view text) {
    if (!cv_core::text::is_valid_utf8(text)) throw cv_core::Error("stream did not contain valid UTF-8");
}

Checked<CheckedFile> check_file(std::string_view path, std::string_view text) {
    std::string file(path);
    if (!is_spec_path(path)) {
        return refused(Diagnostic::with_file("spec.invalid_path", "invalid spec path " + file, file));
    }
    std::optional<objects::SpecObject> object;
    {
        toml::table table;
        try {
            table = parse::read_table(text);
        } catch (const parse::ParseError& e) {
            return refused(syntax_fault(e, file));
        }
        object = objects::read_document_direct(table);
    }
    if (!object) {
        // Read the long way, which words the fault. The direct reading may
        // have taken strings out of the tree, so the text is read again.
        nlohmann::json document;
        try {
            document = parse::parse_toml(text);
        } catch (const parse::ParseError& e) {
            return refused(syntax_fault(e, file));
        }
        try {
            object = objects::parse_document(document);
        } catch (const cv_core::Error& e) {
            return refused(Diagnostic::with_file("spec.schema", e.full_text(), file));
        }
    }
    auto findings = validate(path, *object);
    if (!findings.empty()) {
        sort_by_message(findings);
        return {std::nullopt, std::move(findings)};
    }
    // The text has just been read, so its comments are placed without
    // reading it a second time; the object is laid out from its tree, which
    // views its texts, rather than from its JSON value. A walk checks
    // thousands of files: the tree's buffers are kept for the thread's next.
    thread_local canonical::Tree tree;
    objects::to_tree(*object, tree);
    std::string canonical = canonical::canonical_text(tree, object->kind, text);
    return {CheckedFile{std::move(file), std::move(*object), std::move(canonical)}, {}};
}

Checked<std::string> check_written(std::string_view path, std::string_view text, const nlohmann::json& document) {
    std::uint64_t keys = 0;
    if (!is_spec_path(path) || text.size() > parse::max_file_bytes || !reads_back(document, 0, keys)) {
        return check_canonical(path, text);
    }
    std::optional<objects::SpecObject> object;
    try {
        object = objects::parse_document(document);
    } catch (const cv_core::Error& e) {
        return {std::nullopt, {Diagnostic::with_file("spec.schema", e.full_text(), std::string(path))}};
    }
    auto findings = validate(path, *object);
    if (!findings.empty()) {
        sort_by_message(findings);
        return {std::nullopt, std::move(findings)};
    }
    // A written text holds no comments to put back.
    return {canonical::write_document(objects::to_json(*object), object->kind, canonical::Comments{}), {}};
}

CheckedDocument check_document(std::string_view path, const nlohmann::json& document, cv_core::SpecKind kind) {
    auto write = [&] { return canonical::write_document(document, kind, canonical::Comments{}); };
    // What check_written reads through the text instead; an oversized text
    // joins it below, once a text is in hand.
    auto through_text = [&](std::string text) {
        auto checked = check_canonical(path, text);
        return CheckedDocument{std::move(checked), std::move(text)};
    };
    auto refused_with = [&](std::vector<Diagnostic> findings) {
        std::string text = write();
        if (text.size() > parse::max_file_bytes) return through_text(std::move(text));
        return CheckedDocument{{std::nullopt, std::move(findings)}, std::move(text)};
    };
    if (!is_spec_path(path)) return through_text(write());
    std::uint64_t keys = 0;
    if (!reads_back(document, 0, keys)) {
        // Reading the text would stop at one of the reader's limits. Where
        // the tree in hand tells which, as it does for a large import past
        // the key limit, the text is not read back; its size and nesting
        // scan come first, as they do in reading.
        std::string text = write();
        if (text.size() <= parse::max_file_bytes && !toml_depth::exceeds(text, toml_depth::guard_depth)) {
            parse::ReadBack read_back = parse::read_back(document);
            if (read_back.known && read_back.fault) {
                const parse::ParseError fault(std::move(*read_back.fault));
                Diagnostic finding = Diagnostic::with_file("spec.syntax", fault.full_text(), std::string(path));
                finding.line = fault.line();
                return CheckedDocument{{std::nullopt, {std::move(finding)}}, std::move(text)};
            }
        }
        return through_text(std::move(text));
    }
    std::optional<objects::SpecObject> object;
    try {
        object = objects::parse_document(document);
    } catch (const cv_core::Error& e) {
        return refused_with({Diagnostic::with_file("spec.schema", e.full_text(), std::string(path))});
    }
    auto findings = validate(path, *object);
    if (!findings.empty()) {
        sort_by_message(findings);
        return refused_with(std::move(findings));
    }
    const nlohmann::json checked_form = objects::to_json(*object);
    std::string canonical = canonical::write_document(checked_form, object->kind, canonical::Comments{});
    // The canonical text is a function of the tree and the kind alone.
    const bool written_alike = object->kind == kind && same_tree(checked_form, document);
    if (!written_alike) {
        std::string text = write();
        if (text.size() > parse::max_file_bytes) return through_text(std::move(text));
    } else if (canonical.size() > parse::max_file_bytes) {
        return through_text(std::move(canonical));
    }
    return {{std::move(canonical), {}}, {}};
}

Checked<std::string> check_canonical(std::string_view path, std::string_view text) {
    auto checked = check_file(path, text);
    if (!checked.ok()) return {std::nullopt, std::move(checked.diagnostics)};
    return {std::move(checked.value->canonical), {}};
}

}  // namespace cv_spec::file
