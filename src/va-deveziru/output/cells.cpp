#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cv-core/bytes.hpp"
#include "cv-core/text.hpp"
#include "va-deveziru/output/output.hpp"
#include "va-deveziru/output/detail.hpp"

namespace va_deveziru::output {

using nlohmann::json;

namespace detail {

// Replies can hold anything; a label or log message must not be able to move
// the cursor, change colours or retitle the terminal when shown.
void append_sanitized(std::string& out, std::string_view text, Lines lines) {
    const bool keep = lines == Lines::keep;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x20 && b < 0x7F) {  // the common case: a run of printable ASCII, appended at once
            const auto end = static_cast<std::size_t>(
                cv_core::bytes::printable_end(text.data() + i, text.data() + text.size()) - text.data());
            out.append(text, i, end - i);
            i = end;
            continue;
        }
        const auto d = cv_core::text::decode(text, i);
        const char32_t cp = d.cp;
        const bool layout = cp == U'\t' || cp == U'\n';
        const bool control = (cp < 0x20 && !layout) || (cp >= 0x7F && cp <= 0x9F);
        if (!d.valid || control)
            cv_core::text::append_utf8(out, cv_core::text::replacement_char);
        else if (cp == U'\t' || (layout && !keep))
            out += ' ';
        else
            out.append(text, i, d.length);
        i += d.length;
    }
}

}  // namespace detail

std::string sanitize(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    detail::append_sanitized(out, text, detail::Lines::keep);
    return out;
}

std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    detail::append_sanitized(out, text, detail::Lines::join);
    return out;
}

namespace {

// The member `name` of an object; nullptr when there is none. The map is
// searched directly: a table of a hundred thousand rows looks members up by
// the million.
const json* find_member(const json& object, std::string_view name) {
    const auto& members = object.get_ref<const json::object_t&>();
    const auto it = members.find(name);
    return it == members.end() ? nullptr : &it->second;
}

}  // namespace

const json& member(const json& value, std::string_view name) {
    static const json null_value;
    if (!value.is_object()) return null_value;
    const json* found = find_member(value, name);
    return found ? *found : null_value;
}

std::optional<std::int64_t> int64_of(const json& value) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

namespace {

// One reference token of a JSON Pointer with "~1" and "~0" undone; false for
// a "~" followed by anything else, which names nothing.
bool unescape_token(std::string_view token, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (token[i] != '~') {
            out += token[i];
            continue;
        }
        if (i + 1 == token.size()) return false;
        const char next = token[++i];
        if (next == '0')
            out += '~';
        else if (next == '1')
            out += '/';
        else
            return false;
    }
    return true;
}

// An array index token: "0" or digits without a leading zero, within range.
bool parse_index(std::string_view token, std::size_t& index) {
    if (token.empty() || (token.size() > 1 && token[0] == '0')) return false;
    std::size_t v = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return false;
        const std::size_t digit = static_cast<std::size_t>(c - '0');
        if (v > (SIZE_MAX - digit) / 10) return false;
        v = v * 10 + digit;
    }
    index = v;
    return true;
}

const json* pointer_lookup(const json& root, std::string_view pointer) {
    const json* node = &root;
    std::string token;
    std::size_t pos = 1;  // past the leading "/"
    while (true) {
        const std::size_t end = pointer.find('/', pos);
        const std::string_view raw = pointer.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (!unescape_token(raw, token)) return nullptr;
        if (node->is_object()) {
            auto it = node->find(token);
            if (it == node->end()) return nullptr;
            node = &*it;
        } else if (node->is_array()) {
            std::size_t index = 0;
            if (!parse_index(token, index) || index >= node->size()) return nullptr;
            node = &(*node)[index];
        } else {
            return nullptr;
        }
        if (end == std::string_view::npos) return node;
        pos = end + 1;
    }
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

const json* lookup(const json& value, std::string_view key) {
    if (!key.empty() && key.front() == '/') return pointer_lookup(value, key);
    return value.is_object() ? find_member(value, key) : nullptr;
}

void lookup_each(const json& value, std::span<const std::string_view> keys, std::vector<const json*>& found) {
    found.clear();
    for (const std::string_view key : keys) found.push_back(lookup(value, key));
}

namespace {

// Appends what a scalar, an empty list or object, or an object's
// `display_name` shows; false, with nothing appended, for the lists and
// objects whose elements are shown.
bool append_plain(std::string& out, const json& v) {
    switch (v.type()) {
        case json::value_t::boolean: out += v.get<bool>() ? "yes" : "no"; return true;
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float: detail::append_number(out, v); return true;
        case json::value_t::string: {
            const auto& s = v.get_ref<const std::string&>();
            if (s.empty()) out += '-';
            else detail::append_sanitized(out, s);
            return true;
        }
        case json::value_t::array:
            if (!v.empty()) return false;
            out += '-';
            return true;
        case json::value_t::object: {
            if (v.empty()) {
                out += '-';
                return true;
            }
            const json* name = find_member(v, "display_name");
            if (name == nullptr || !name->is_string()) return false;
            detail::append_sanitized(out, name->get_ref<const std::string&>());
            return true;
        }
        default: out += '-'; return true;
    }
}

}  // namespace

// Walks nested lists and objects with an explicit stack, so an absurdly deep
// reply cannot overflow the call stack.
void append_value_text(std::string& out, const json& value) {
    if (append_plain(out, value)) return;
    // Kept from call to call: a table of a hundred thousand rows would make
    // room for a stack in every cell that holds a list or an object.
    thread_local std::vector<detail::Elements> stack;
    stack.clear();
    stack.emplace_back(value);
    while (!stack.empty()) {
        detail::Elements& open = stack.back();
        if (open.done()) {
            stack.pop_back();
            continue;
        }
        if (!open.first()) out += ',';
        if (open.is_object()) {
            detail::append_sanitized(out, open.key());
            out += '=';
        }
        const json& child = open.next();
        // May grow the stack; `open` is not used after this.
        if (!append_plain(out, child)) stack.emplace_back(child);
    }
}

std::string value_text(const json& value) {
    std::string out;
    append_value_text(out, value);
    return out;
}

void append_cell(std::string& out, const json& value, std::string_view key) {
    append_found_cell(out, lookup(value, key));
}

void append_time_cell(std::string& out, const json& value, std::string_view key) {
    append_found_time_cell(out, lookup(value, key));
}

void append_found_cell(std::string& out, const json* found) {
    if (found != nullptr) append_value_text(out, *found);
    else out += '-';
}

void append_found_time_cell(std::string& out, const json* found) {
    const std::size_t from = out.size();
    append_found_cell(out, found);
    cut_time_cell(out, from);
}

void cut_time_cell(std::string& out, std::size_t from) {
    // Only a date-time ("YYYY-MM-DDThh:mm:ss" and more) is cut; a cut that
    // would split a character leaves the text as it is.
    if (out.size() - from > 19 && out[from + 10] == 'T' && !is_continuation(out[from + 19])) {
        out.resize(from + 19);
        out += 'Z';
    }
}

namespace {

// The longest key `CellWriter::key` joins with its separators on the stack.
constexpr std::size_t max_joined_key = 62;

// Whether `name` sorts after `before` as the parser's map sorts its keys:
// byte by byte, unsigned. Keys are short and mostly differ at once, so they
// are compared here rather than through a call.
bool sorts_after(std::string_view before, std::string_view name) {
    const std::size_t common = std::min(before.size(), name.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto a = static_cast<unsigned char>(before[i]);
        const auto b = static_cast<unsigned char>(name[i]);
        if (a != b) return b > a;
    }
    return name.size() > before.size();
}

}  // namespace

void CellWriter::start(std::string& out) {
    out_ = &out;
    open_.clear();
    members_.clear();
    keys_.clear();
    plain_ = true;
}

void CellWriter::give_back_room() {
    // The room of a huge object's members is not kept past its cell, which
    // is copied next, nor for every cell after.
    constexpr std::size_t kept = std::size_t{1} << 16;
    if (members_.capacity() > kept) std::vector<Member>().swap(members_);
    if (sorting_.capacity() > kept) std::vector<Sorting>().swap(sorting_);
    if (keys_.capacity() > kept) std::string().swap(keys_);
    if (moved_.capacity() > kept) std::string().swap(moved_);
}

// The pieces below write what `append_plain` writes for each kind of value,
// and the separators of `append_value_text`'s walk.
void CellWriter::element() {
    naming_ = false;
    if (open_.empty() || open_.back().object) return;
    if (!std::exchange(open_.back().empty, false)) *out_ += ',';
}

void CellWriter::null() {
    element();
    *out_ += '-';
}

void CellWriter::boolean(bool value) {
    element();
    *out_ += value ? "yes" : "no";
}

void CellWriter::number(std::int64_t value) {
    element();
    detail::append_number(*out_, json(value));
}

void CellWriter::number(std::uint64_t value) {
    element();
    detail::append_number(*out_, json(value));
}

void CellWriter::number(double value) {
    element();
    detail::append_number(*out_, json(value));
}

void CellWriter::text(std::string_view value, bool plain) {
    const bool naming = naming_;
    element();
    const std::size_t from = out_->size();
    if (value.empty()) {
        *out_ += '-';
    } else if (plain) {
        *out_ += value;
    } else {
        plain_ = false;
        detail::append_sanitized(*out_, value);
    }
    if (naming) {
        // What the object shows unless another `display_name` follows:
        // the text as written, nothing for an empty one.
        Open& object = open_.back();
        object.named = true;
        object.name_from = from;
        object.name_size = value.empty() ? 0 : out_->size() - from;
    }
}

void CellWriter::start_container(bool object) {
    element();
    open_.push_back({.object = object, .members_at = members_.size(), .keys_at = keys_.size(), .from = out_->size()});
}

void CellWriter::end_container() {
    const Open& done = open_.back();
    // An empty list or object shows "-"; a full one showed its elements,
    // or its `display_name`.
    if (done.empty) {
        *out_ += '-';
    } else if (done.named) {
        moved_.assign(*out_, done.name_from, done.name_size);
        out_->replace(done.from, std::string::npos, moved_);
    } else if (done.unsorted) {
        sort_members();
    }
    members_.resize(done.members_at);
    keys_.resize(done.keys_at);
    open_.pop_back();
    if (open_.empty()) give_back_room();
}

void CellWriter::sort_members() {
    const Open& object = open_.back();
    const std::size_t count = members_.size() - object.members_at;
    // Each member's key and where its text runs, from after the comma
    // before it to where the next begins, gathered once: the sort then
    // compares keys in place rather than finding them again each time.
    const char* const cell = out_->data();
    sorting_.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        const Member& member = members_[object.members_at + k];
        const std::size_t begin = member.from + (k == 0 ? 0 : 1);
        const std::size_t end = k + 1 < count ? members_[object.members_at + k + 1].from : out_->size();
        const char* const key = member.key_at == key_in_cell ? cell + begin : keys_.data() + member.key_at;
        sorting_[k] = {key, member.key_size, static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end - begin)};
    }
    const auto key = [](const Sorting& m) { return std::string_view(m.key, m.key_size); };
    // A key named twice keeps its order of arrival, and only the last is
    // shown.
    std::sort(sorting_.begin(), sorting_.end(), [&](const Sorting& a, const Sorting& b) {
        const std::string_view first = key(a);
        const std::string_view second = key(b);
        return first == second ? a.from < b.from : sorts_after(first, second);
    });
    // The members in order take the same bytes as before, but for those of
    // a key named again: the same texts and commas.
    const std::size_t from = members_[object.members_at].from;
    moved_.resize(out_->size() - from);
    char* at = moved_.data();
    for (std::size_t k = 0; k < count; ++k) {
        if (k + 1 < count && key(sorting_[k + 1]) == key(sorting_[k])) continue;
        if (at != moved_.data()) *at++ = ',';
        std::memcpy(at, cell + sorting_[k].from, sorting_[k].size);
        at += sorting_[k].size;
    }
    const auto size = static_cast<std::size_t>(at - moved_.data());
    std::memcpy(out_->data() + from, moved_.data(), size);
    out_->resize(from + size);
}

bool CellWriter::key(std::string_view name, bool plain) {
    Open& object = open_.back();
    if (name.size() == 12 && name == "display_name") {
        naming_ = true;
        object.named = false;
    }
    const bool first = object.empty;
    if (!first && !object.unsorted) {
        // A key again sorts after none: the object's end keeps its last.
        const std::string_view before = key_of(members_.back(), members_.size() - 1 == object.members_at);
        object.unsorted = !sorts_after(before, name);
    }
    // Offsets of 32 bits: a cell as long as that is never shown as read.
    if (out_->size() + name.size() + 2 >= key_in_cell || keys_.size() + name.size() >= key_in_cell) return false;
    object.empty = false;
    const auto from = static_cast<std::uint32_t>(out_->size());
    if (plain) {
        members_.push_back({from, static_cast<std::uint32_t>(name.size()), key_in_cell});
    } else {
        members_.push_back({from, static_cast<std::uint32_t>(name.size()), static_cast<std::uint32_t>(keys_.size())});
        keys_ += name;
    }
    if (plain && name.size() <= max_joined_key) {
        // A short plain key goes in with its separators at once: a set of
        // labels is mostly such keys, and a cell holds many.
        char joined[max_joined_key + 2];
        joined[0] = ',';
        std::memcpy(joined + 1, name.data(), name.size());
        joined[name.size() + 1] = '=';
        out_->append(joined + (first ? 1 : 0), name.size() + (first ? 1 : 2));
        return true;
    }
    if (!first) *out_ += ',';
    if (plain) {
        *out_ += name;
    } else {
        plain_ = false;
        detail::append_sanitized(*out_, name);
    }
    *out_ += '=';
    return true;
}

std::string cell(const json& value, std::string_view key) {
    std::string out;
    append_cell(out, value, key);
    return out;
}

std::string time_cell(const json& value, std::string_view key) {
    std::string out;
    append_time_cell(out, value, key);
    return out;
}

}  // namespace va_deveziru::output
