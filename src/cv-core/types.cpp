/*
 * Turns the kind enumerations into text and back, and checks slugs, label values and object names.
 * Both directions read the same word tables, so a text that is printed can be read back; the
 * stream operators reach those tables through fmt(). The name checks test bytes against plain
 * ASCII ranges, so the locale has no say in them, and only the label check decodes characters.
 */
#include "cv-core/types.hpp"

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"

#include <ostream>

namespace cv_core {

namespace {

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string_view SpecKind::fmt() const noexcept { return word(value_); }

SpecKind SpecKind::from_str(std::string_view name) {
    if (const std::optional<Value> kind = from_word<Value>(name)) return *kind;
    throw Error(text::fill("unknown SpecKind {}", {name}));
}

std::string_view AgentKind::fmt() const noexcept { return word(value_); }

AgentKind AgentKind::from_str(std::string_view name) {
    if (const std::optional<Value> kind = from_word<Value>(name)) return *kind;
    throw Error(text::fill("unknown AgentKind {}", {name}));
}

std::string_view EnrollAgent::fmt() const noexcept { return word(value_); }

namespace {

// The text alone: a width set on the stream is dropped, not applied, and
// (as any formatted output does) does not carry over to the next item.
std::ostream& write_text(std::ostream& out, std::string_view text) {
    // write() is unformatted output and leaves the width alone, so the reset has to be explicit.
    out.width(0);
    return out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

std::ostream& operator<<(std::ostream& out, SpecKind kind) { return write_text(out, kind.fmt()); }
std::ostream& operator<<(std::ostream& out, AgentKind kind) { return write_text(out, kind.fmt()); }
std::ostream& operator<<(std::ostream& out, EnrollAgent kind) { return write_text(out, kind.fmt()); }

namespace types {

bool is_slug(std::string_view text) {
    if (text.empty() || text.size() > 63) return false;
    if (!is_lower(text.front()) && !is_digit(text.front())) return false;
    for (char c : text) {
        if (!is_lower(c) && !is_digit(c) && c != '-') return false;
    }
    return true;
}

bool is_label_value(std::string_view value) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < value.size(); ++count) {
        // Tested before the next character is decoded: a value of exactly 256 characters leaves
        // the loop and passes, a 257th fails here.
        if (count == 256) return false;
        const text::Decoded d = text::decode(value, i);
        if (d.cp <= 0x1F || (d.cp >= 0x7F && d.cp <= 0x9F)) return false;
        i += d.length;
    }
    return true;
}

bool is_valid_name(SpecKind kind, std::string_view text) {
    if (text.empty()) return false;
    if (kind == SpecKind::Secret) {
        for (char c : text) {
            if (!is_lower(c) && !is_upper(c) && !is_digit(c) && c != '_') return false;
        }
        return true;
    }
    const auto is_alnum = [](char c) { return is_lower(c) || is_digit(c); };
    // The emptiness test above must come first, as front() and back() need a byte to read. Only
    // the two ends are restricted, so "a..b" passes and "a." does not.
    if (text.size() > 253 || !is_alnum(text.front()) || !is_alnum(text.back())) return false;
    for (char c : text) {
        if (!is_alnum(c) && c != '-' && c != '.') return false;
    }
    return true;
}

}  // namespace types

}  // namespace cv_core
