#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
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

// The most members of an object put in order without room set aside for it
// (a set of labels is a few).
constexpr std::uint32_t few_members = 32;

// How `a` sorts against `b` as the parser's map sorts its keys: byte by
// byte, unsigned, a key before the longer ones it starts. Keys are short
// and mostly differ at once, so they are compared here rather than through
// a call.
int compare_keys(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// Whether `name` sorts after `before`, as `compare_keys` sorts them.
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
    copied_.clear();
    keys_.clear();
    plain_ = true;
}

void CellWriter::give_back_room() {
    // The room of a huge object's members is not kept past its cell, which
    // is copied next, nor for every cell after.
    constexpr std::size_t kept = std::size_t{1} << 16;
    if (members_.capacity() > kept) std::vector<Member>().swap(members_);
    if (copied_.capacity() > kept) std::vector<Copied>().swap(copied_);
    if (keys_.capacity() > kept) std::string().swap(keys_);
    if (order_.capacity() > kept) std::vector<std::uint32_t>().swap(order_);
    if (piece_.capacity() > kept) std::string().swap(piece_);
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
    open_.push_back({.object = object,
                     .members_at = members_.size(),
                     .copied_at = copied_.size(),
                     .keys_at = keys_.size(),
                     .from = out_->size()});
}

void CellWriter::end_container() {
    const Open& done = open_.back();
    // An empty list or object shows "-"; a full one showed its elements,
    // or its `display_name`.
    if (done.empty) {
        *out_ += '-';
    } else if (done.named) {
        std::memmove(out_->data() + done.from, out_->data() + done.name_from, done.name_size);
        out_->resize(done.from + done.name_size);
    } else if (done.unsorted) {
        sort_members();
    }
    members_.resize(done.members_at);
    copied_.resize(done.copied_at);
    keys_.resize(done.keys_at);
    open_.pop_back();
    if (open_.empty()) give_back_room();
}

void CellWriter::sort_members() {
    const Open& object = open_.back();
    Member* const members = members_.data() + object.members_at;
    const auto count = static_cast<std::uint32_t>(members_.size() - object.members_at);
    // Each member's text, with the comma before it but for the first's,
    // runs to the next member's.
    const std::size_t end = out_->size();
    const auto text_end = [&](std::uint32_t k) -> std::size_t { return k + 1 < count ? members[k + 1].from : end; };
    // The members in key order, sorted stably: a key named twice keeps its
    // order of arrival, and only the last is shown.
    order_.resize(count);
    std::iota(order_.begin(), order_.end(), std::uint32_t{0});
    const auto drop_repeats = [&](const auto& key) {
        std::size_t shown = 0;
        for (std::size_t k = 0; k < count; ++k) {
            if (k + 1 < count && key(order_[k]) == key(order_[k + 1]))
                members[order_[k]].key = placed;
            else
                order_[shown++] = order_[k];
        }
        return shown;
    };
    std::size_t shown = 0;
    if (count <= few_members) {
        // A few keys, found once, put in order by insertion.
        std::array<std::string_view, few_members> keys;
        for (std::uint32_t m = 0; m < count; ++m) keys[m] = key_of(members[m], m == 0);
        for (std::uint32_t k = 1; k < count; ++k) {
            const std::uint32_t m = order_[k];
            std::uint32_t j = k;
            for (; j > 0 && compare_keys(keys[m], keys[order_[j - 1]]) < 0; --j) order_[j] = order_[j - 1];
            order_[j] = m;
        }
        shown = drop_repeats([&](std::uint32_t m) { return keys[m]; });
    } else {
        // A merge sort: its passes read the members, and their keys in the
        // cell, mostly in the order they came, where a cell of millions of
        // members keeps few of them at hand.
        const auto key = [&](std::uint32_t m) { return key_of(members[m], m == 0); };
        std::stable_sort(order_.begin(), order_.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return compare_keys(key(a), key(b)) < 0; });
        shown = drop_repeats(key);
    }
    // The ordered text is written from the object's start a piece at a
    // time: the members of the piece are copied aside, the texts still to
    // be placed moved together to the object's end, in the order they came,
    // and the piece put before them. The first shown goes without its
    // comma, which leaves room for the first that came, which had none.
    const std::size_t piece = std::max(piece_at_least_, (end - object.from) / 8);
    std::size_t at = object.from;
    piece_.reserve(std::min(piece, end - object.from) + 1);
    for (std::size_t k = 0;;) {
        piece_.clear();
        for (; k < shown; ++k) {
            const std::uint32_t m = order_[k];
            const std::size_t from = members[m].from + (k == 0 && m != 0 ? 1 : 0);
            const std::size_t size = text_end(m) - from;
            const bool comma = k != 0 && m == 0;
            if (!piece_.empty() && piece_.size() + size + comma > piece) break;
            if (comma) piece_ += ',';
            piece_.append(*out_, from, size);
            members[m].key = placed;
        }
        char* const cell = out_->data();
        if (k == shown) {
            std::memcpy(cell + at, piece_.data(), piece_.size());
            out_->resize(at + piece_.size());
            return;
        }
        // Texts that lie one after the other are moved at once: a run of
        // them `[run_from, run_end)` goes to end at `run_to`.
        std::size_t to = end;
        std::size_t next = end;
        std::size_t run_from = end;
        std::size_t run_end = end;
        std::size_t run_to = end;
        const auto move_run = [&] {
            if (run_to != run_end) std::memmove(cell + run_to - (run_end - run_from), cell + run_from, run_end - run_from);
        };
        for (std::uint32_t m = count; m-- > 0;) {
            const std::size_t text_from = members[m].from;
            const std::size_t text_to = std::exchange(next, text_from);
            // A member placed, or not shown, keeps no text.
            if (members[m].key != placed) {
                if (text_to != run_from) {
                    move_run();
                    run_end = text_to;
                    run_to = to;
                }
                run_from = text_from;
                to -= text_to - text_from;
            }
            members[m].from = static_cast<std::uint32_t>(to);
        }
        move_run();
        std::memcpy(cell + at, piece_.data(), piece_.size());
        at += piece_.size();
    }
}

bool CellWriter::key(std::string_view name, bool plain) {
    Open& object = open_.back();
    if (name.size() == 12 && name == "display_name") {
        naming_ = true;
        object.named = false;
    }
    const bool first = object.empty;
    // A key again sorts after none: the object's end keeps its last.
    if (!first && !object.unsorted)
        object.unsorted = !sorts_after(key_of(members_.back(), members_.size() - 1 == object.members_at), name);
    // Offsets of 32 bits: a cell as long as that is never shown as read.
    if (out_->size() + name.size() + 2 >= placed || name.size() >= copied_bit ||
        (!plain && (keys_.size() + name.size() >= placed || copied_.size() >= copied_bit - 1)))
        return false;
    object.empty = false;
    const auto from = static_cast<std::uint32_t>(out_->size());
    if (plain) {
        members_.push_back({from, static_cast<std::uint32_t>(name.size())});
    } else {
        members_.push_back({from, copied_bit + static_cast<std::uint32_t>(copied_.size())});
        copied_.push_back({static_cast<std::uint32_t>(keys_.size()), static_cast<std::uint32_t>(name.size())});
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
