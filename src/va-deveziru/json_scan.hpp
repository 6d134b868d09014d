#pragma once

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "cv-core/bytes.hpp"
#include "cv-core/text.hpp"

// A reader of JSON texts made for list pages: one pass over the text, each
// value handed to a handler as it is met, with no document of the text and
// no allocation but the room for texts with escapes and the open arrays and
// objects, both kept from one text to the next.
//
// It reads what nlohmann-json reads, alike, and refuses what that parser
// refuses: strict JSON (RFC 8259), texts valid UTF-8 without a lone
// surrogate, a byte-order mark at the very start only, and numbers typed as
// nlohmann-json types them (an integer without a minus sign unsigned, one
// with a minus sign signed, one with a fraction or an exponent a double).
// An integer past 64 bits is a double, as that parser makes it, and so is
// a double that underflows (subnormal, or zero); one past the range of a
// double is refused, as that parser refuses it ("number overflow"). So a
// refused text is no JSON for nlohmann-json either, refused for the fault
// that parser finds first (`Scanner::refusal`): no caller needs that parser
// to read a text in the scanner's place. One difference: that parser ends
// its input at a NUL byte, and so reads a value followed by a NUL and
// anything after it; no JSON text holds a NUL, and the scanner refuses it
// as it refuses any other data after the value.
//
// The handler gives `true` to go on, `false` to stop:
//   null(), boolean(bool), number_integer(std::int64_t),
//   number_unsigned(std::uint64_t), number_float(double),
//   text(std::string_view, bool plain), key_text(std::string_view, bool plain),
//   start_object(), end_object(), start_array(), end_array().
// `plain` says that the text is printable ASCII without a quote or a
// backslash, as it came: a writer may put it between quotes as it is. A
// text handed over lives until the next event.
namespace va_deveziru::json_scan {

// What a handler makes of a member's value, asked after its key (see
// `Scanner::scan_value`).
enum class Member : std::uint8_t {
    events,   // its events, as any value's
    unheard,  // read, its events going nowhere
    text,     // an array or object not too long read as `unheard`, then its text handed to the handler
};

enum class Scanned : std::uint8_t {
    done,     // the whole text was valid JSON and handed over
    refused,  // not JSON for nlohmann-json; what came before was handed over
    stopped,  // the handler gave false
};

// What a refused text was refused for: the first fault met, which may not
// be its only one.
enum class Refusal : std::uint8_t {
    form,       // a byte where RFC 8259 has none, or a text cut short
    number,     // a number of RFC 8259's form past the range of a double
    surrogate,  // an escape of RFC 8259's form naming a lone surrogate
    extra,      // more than blanks after a whole value
};

class Scanner {
public:
    template <class Handler>
    Scanned scan(std::string_view text, Handler& handler);
    // Why the last `scan` refused its text, and the part of the text at
    // fault (the number, the escape, or all that follows the value; empty
    // for `Refusal::form`), which lives as long as the text.
    Refusal refusal() const { return refusal_; }
    std::string_view refused_text() const { return refused_text_; }
    // The longest member value handed over as its text (see `scan_value`).
    static constexpr std::size_t member_text_size = 512;

private:
    // Reads one value at `p`, whole, handing it over; `p` ends past it.
    // After a key, a handler with `Member member_value(std::size_t& depth)`
    // may say that it has no use for the member's value's events: the value
    // is then read as any other, and refused or stopped alike, but its
    // events go nowhere; `depth` is how many arrays and objects the handler
    // would have let open within one another there, counting the value's
    // own. With `Member::text`, an array or object of at most
    // `member_text_size` bytes is then handed over as its text to
    // `bool member_text(std::string_view)`, which gives false to have it
    // read again with its events; a longer one, or any other value, comes
    // as its events. A handler with `void unheard_text(std::string_view)`
    // is handed the text of each value read as `Member::unheard`, once read.
    // Such a value is read by `skip_value`; a handler with a static
    // `skips_as_events` has `scan_value` read it instead, so that a test
    // holds the two to each other.
    template <class Handler>
    Scanned scan_value(const char*& p, const char* end, Handler& handler);

    // Reads the value at `p` whose events go nowhere, as `scan_value` with
    // `Unheard` reads it, in a loop of its own: no handler, no number's
    // value but where it could be past a double's range, the open arrays
    // and objects one bit each. Gives what `scan_value` gives (`done` with
    // `p` past the value and the spaces after it, `refused`, or `stopped`
    // where more than `depth` arrays and objects would be open), or none,
    // `p` where it was, where the value goes on past `last` or nests past
    // 64: `scan_value` then reads it from its start.
    std::optional<Scanned> skip_value(const char*& p, const char* end, std::size_t depth, const char* last);

    // The handler of a value whose events go nowhere: it stops only where
    // arrays and objects open deeper than `depth` allows, or, reading a
    // text to be handed over, once it is read past `last`.
    struct Unheard {
        // `at` is read at each event.
        static constexpr bool reads_position = true;
        std::size_t depth;
        // Reading a text to be handed over: where the scan is.
        const char* const* at = nullptr;
        const char* last = nullptr;
        std::size_t open = 0;
        bool past_last = false;
        bool within() {
            if (at == nullptr || *at <= last) return true;
            past_last = true;
            return false;
        }
        bool null() { return within(); }
        bool boolean(bool) { return within(); }
        bool number_integer(std::int64_t) { return within(); }
        bool number_unsigned(std::uint64_t) { return within(); }
        bool number_float(double) { return within(); }
        bool text(std::string_view, bool) { return within(); }
        bool key_text(std::string_view, bool) { return within(); }
        bool start_object() { return within() && open++ != depth; }
        bool start_array() { return within() && open++ != depth; }
        bool end_object() { return --open, within(); }
        bool end_array() { return --open, within(); }
    };

    static bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }
    // Pages are mostly written without spaces between their tokens.
    [[gnu::always_inline]] static const char* past_space(const char* p, const char* end) {
        while (p != end && is_space(*p)) [[unlikely]]
            ++p;
        return p;
    }

    // The length of the UTF-8 sequence of a character past ASCII at `p`, 0
    // when it is no valid one (an overlong form, a surrogate, past U+10FFFF,
    // cut short).
    static std::size_t utf8_length(const char* p, const char* end);
    static int hex4(const char* p);

    // Reads the text whose opening quote `p` is past; gives where it ends,
    // past the closing quote, or null when it is no valid JSON text. The
    // text is given as its start and size, two words the caller reads one
    // by one: a view written here and read back whole at once would wait
    // on the two writes each time. Most texts of a page are short and
    // plain: those are read inline, in the scan's own loop, where a call for
    // each had cost a fifth of a page's reading; the rest are read out of
    // line from the first byte that ends their plain run.
    [[gnu::always_inline]] const char* read_text(const char* p, const char* end, const char*& data, std::size_t& size,
                                                 bool& plain) {
        const char* const run_end = cv_core::bytes::plain_end(p, end);
        if (run_end != end && *run_end == '"') [[likely]] {
            data = p;
            size = static_cast<std::size_t>(run_end - p);
            plain = true;
            return run_end + 1;
        }
        // Through words of their own, so that the caller's stay in
        // registers: ones whose address a call is handed would be stored
        // and loaded back around every store a handler makes.
        const char* out_data = nullptr;
        std::size_t out_size = 0;
        bool out_plain = false;
        p = read_text_from(p, run_end, end, out_data, out_size, out_plain);
        data = out_data;
        size = out_size;
        plain = out_plain;
        return p;
    }
    // Where the text whose opening quote `p` is past ends, as `read_text`
    // finds it, for a text no one reads.
    [[gnu::always_inline]] const char* skip_text(const char* p, const char* end) {
        const char* const run_end = cv_core::bytes::plain_end(p, end);
        if (run_end != end && *run_end == '"') [[likely]]
            return run_end + 1;
        return skip_text_from(p, run_end, end);
    }
    [[gnu::noinline]] const char* skip_text_from(const char* start, const char* p, const char* end) {
        const char* data = nullptr;
        std::size_t size = 0;
        bool plain = false;
        p = read_text_from(start, p, end, data, size, plain);
        let_go_of_long_scratch();
        return p;
    }
    // `read_text` of the text that starts at `start`, read plain up to `p`.
    const char* read_text_from(const char* start, const char* p, const char* end, const char*& data, std::size_t& size,
                               bool& plain);
    // Reads the number at `p`; `p` ends past it. The kind of number read.
    // `out_of_range`: of a number's form, past the range of a double.
    enum class Number : std::uint8_t { none, out_of_range, integer, unsigned_integer, floating };
    static Number read_number(const char*& p, const char* end, std::int64_t& integer, std::uint64_t& unsigned_integer,
                              double& floating);
    // The double of the number `from`..`to` as nlohmann-json makes it: the
    // C library's strtod of its text, the decimal point the locale's. For
    // the rare numbers the fast conversion leaves: integers past 64 bits,
    // doubles out of range or not normal.
    [[gnu::cold, gnu::noinline]] static Number exact_double(const char* from, const char* to, double& floating) {
        std::string number(from, to);
        const char* const point = std::localeconv()->decimal_point;
        if (point != nullptr && *point != '\0' && *point != '.') std::replace(number.begin(), number.end(), '.', *point);
        floating = std::strtod(number.c_str(), nullptr);
        // Past the range of a double: nlohmann-json's "number overflow".
        return std::isfinite(floating) ? Number::floating : Number::out_of_range;
    }
    // Notes what a refusal other than of the text's form was for.
    [[gnu::cold, gnu::noinline]] void refuse(Refusal refusal, const char* from, const char* to) {
        refusal_ = refusal;
        refused_text_ = std::string_view(from, static_cast<std::size_t>(to - from));
    }
    // A lone surrogate's escape at `p`: refused.
    const char* lone_surrogate(const char* p) {
        refuse(Refusal::surrogate, p, p + 6);
        return nullptr;
    }

    // A long text's room is handed back once the text was handed over: a
    // page of one huge text would otherwise hold it twice more, here and
    // wherever the handler keeps it, until the next page.
    void let_go_of_long_scratch() {
        if (scratch_.capacity() > long_scratch) std::string().swap(scratch_);
    }
    static constexpr std::size_t long_scratch = std::size_t{1} << 20;

    // The open arrays and objects, '[' or '{', innermost last: one is
    // opened at nearly every item's list or object. `scan_value` keeps
    // their count and where they lie in locals while it reads, and sets
    // the count here only before a reading within it opens its own after
    // them.
    class Open {
    public:
        void clear() { size_ = 0; }
        std::size_t size() const { return size_; }
        void resize(std::size_t size) { size_ = size; }
        char* data() { return data_.get(); }
        std::size_t room() const { return room_; }
        // More room, the first `size()` kept; `data()` moves.
        [[gnu::noinline]] void grow() {
            const std::size_t room = room_ == 0 ? 64 : 2 * room_;
            auto more = std::make_unique<char[]>(room);
            if (size_ != 0) std::memcpy(more.get(), data_.get(), size_);
            data_ = std::move(more);
            room_ = room;
        }

    private:
        std::unique_ptr<char[]> data_;
        std::size_t size_ = 0;
        std::size_t room_ = 0;
    };

    std::string scratch_;
    Open open_;
    Refusal refusal_ = Refusal::form;
    std::string_view refused_text_;
};

inline std::size_t Scanner::utf8_length(const char* p, const char* end) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(p[i]); };
    const auto tail = [&](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) { return at(i) >= lo && at(i) <= hi; };
    const std::size_t left = static_cast<std::size_t>(end - p);
    const unsigned lead = at(0);
    if (lead >= 0xC2 && lead <= 0xDF) return left >= 2 && tail(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3) return 0;
        const bool second = lead == 0xE0 ? tail(1, 0xA0) : lead == 0xED ? tail(1, 0x80, 0x9F) : tail(1);
        return second && tail(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4) return 0;
        const bool second = lead == 0xF0 ? tail(1, 0x90) : lead == 0xF4 ? tail(1, 0x80, 0x8F) : tail(1);
        return second && tail(2) && tail(3) ? 4 : 0;
    }
    return 0;
}

inline int Scanner::hex4(const char* p) {
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = p[i];
        int digit = 0;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return -1;
        value = value * 16 + digit;
    }
    return value;
}

inline const char* Scanner::read_text_from(const char* const start, const char* p, const char* end, const char*& data,
                                           std::size_t& size, bool& plain) {
    // Where the run not yet copied begins, once an escape made a copy.
    const char* run = start;
    bool escaped = false;
    plain = true;
    for (;;) {
        p = cv_core::bytes::plain_end(p, end);
        if (p == end) return nullptr;
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"') break;
        if (c < 0x20) return nullptr;
        plain = false;
        if (c == 0x7F) {
            ++p;
            continue;
        }
        if (c != '\\') {
            const std::size_t length = utf8_length(p, end);
            if (length == 0) return nullptr;
            p += length;
            continue;
        }
        if (!escaped) {
            scratch_.clear();
            escaped = true;
        }
        if (scratch_.capacity() - scratch_.size() < static_cast<std::size_t>(p - run) + 4 &&
            scratch_.size() + static_cast<std::size_t>(p - run) >= long_scratch) [[unlikely]] {
            // A long text is read into room made once, as long as what is
            // left of the page: grown as it is read, it would be copied,
            // and held twice meanwhile. Room not written to costs nothing.
            scratch_.reserve(scratch_.size() + static_cast<std::size_t>(end - run));
        }
        scratch_.append(run, p);
        if (end - p < 2) return nullptr;
        switch (p[1]) {
            case '"': scratch_ += '"'; break;
            case '\\': scratch_ += '\\'; break;
            case '/': scratch_ += '/'; break;
            case 'b': scratch_ += '\b'; break;
            case 'f': scratch_ += '\f'; break;
            case 'n': scratch_ += '\n'; break;
            case 'r': scratch_ += '\r'; break;
            case 't': scratch_ += '\t'; break;
            case 'u': {
                if (end - p < 6) return nullptr;
                const int code = hex4(p + 2);
                if (code < 0) return nullptr;
                if (code >= 0xDC00 && code <= 0xDFFF) return lone_surrogate(p);
                if (code >= 0xD800 && code <= 0xDBFF) {
                    // Only as the first of a pair.
                    if (end - p < 8 || p[6] != '\\' || p[7] != 'u') return lone_surrogate(p);
                    if (end - p < 12) return nullptr;
                    const int low = hex4(p + 8);
                    if (low < 0) return nullptr;
                    if (low < 0xDC00 || low > 0xDFFF) return lone_surrogate(p);
                    cv_core::text::append_utf8(scratch_, 0x10000 + ((static_cast<std::uint32_t>(code) - 0xD800) << 10) +
                                              (static_cast<std::uint32_t>(low) - 0xDC00));
                    p += 6;
                } else {
                    cv_core::text::append_utf8(scratch_, static_cast<std::uint32_t>(code));
                }
                p += 4;
                break;
            }
            default: return nullptr;
        }
        p += 2;
        run = p;
    }
    if (escaped) {
        scratch_.append(run, p);
        data = scratch_.data();
        size = scratch_.size();
    } else {
        data = start;
        size = static_cast<std::size_t>(p - start);
    }
    return p + 1;
}

inline Scanner::Number Scanner::read_number(const char*& p, const char* end, std::int64_t& integer,
                                            std::uint64_t& unsigned_integer, double& floating) {
    const char* const start = p;
    const bool minus = *p == '-';
    if (minus) ++p;
    const char* const digits = p;
    if (p == end) return Number::none;
    if (*p == '0') {
        ++p;
    } else if (*p >= '1' && *p <= '9') {
        while (p != end && is_digit(*p)) ++p;
    } else {
        return Number::none;
    }
    const char* const digits_end = p;
    bool fraction_or_exponent = false;
    if (p != end && *p == '.') {
        ++p;
        if (p == end || !is_digit(*p)) return Number::none;
        while (p != end && is_digit(*p)) ++p;
        fraction_or_exponent = true;
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '+' || *p == '-')) ++p;
        if (p == end || !is_digit(*p)) return Number::none;
        while (p != end && is_digit(*p)) ++p;
        fraction_or_exponent = true;
    }
    if (fraction_or_exponent) {
        // Correctly rounded, as the C library's strtod that nlohmann-json
        // calls. Out of range, or so small that the two could round apart,
        // it is converted as that parser converts it.
        const auto [at, error] = std::from_chars(start, p, floating);
        if (error != std::errc() || at != p || !std::isfinite(floating) || (floating != 0 && !std::isnormal(floating)))
            [[unlikely]]
            return exact_double(start, p, floating);
        return Number::floating;
    }
    // One past 64 bits is a double, as nlohmann-json reads it.
    if (digits_end - digits > 20) [[unlikely]]
        return exact_double(start, p, floating);
    std::uint64_t value = 0;
    for (const char* d = digits; d != digits_end; ++d) {
        if (__builtin_mul_overflow(value, 10U, &value) ||
            __builtin_add_overflow(value, static_cast<std::uint64_t>(*d - '0'), &value)) [[unlikely]]
            return exact_double(start, p, floating);
    }
    if (!minus) {
        unsigned_integer = value;
        return Number::unsigned_integer;
    }
    constexpr std::uint64_t most_negative = std::uint64_t{1} << 63;
    if (value > most_negative) [[unlikely]]
        return exact_double(start, p, floating);
    integer = value == most_negative ? INT64_MIN : -static_cast<std::int64_t>(value);
    return Number::integer;
}

inline std::optional<Scanned> Scanner::skip_value(const char*& at, const char* const end, const std::size_t depth,
                                                  const char* const last) {
    const char* p = at;
    const std::size_t most = std::min<std::size_t>(depth, 64);
    // The kinds of the open arrays and objects, the innermost in the low
    // bit, set for an object.
    std::uint64_t objects = 0;
    std::size_t open = 0;
    for (;;) {
        // A value.
        p = past_space(p, end);
        if (p == end) return Scanned::refused;
        const char c = *p;
        if (c == '"') {
            p = skip_text(p + 1, end);
            if (p == nullptr) return Scanned::refused;
        } else if (c == '{' || c == '[') {
            ++p;
            if (p > last) return std::nullopt;
            if (open == most) {
                if (open == depth) return Scanned::stopped;
                return std::nullopt;
            }
            p = past_space(p, end);
            if (p == end) return Scanned::refused;
            const bool object = c == '{';
            if (*p == (object ? '}' : ']')) {
                ++p;
            } else {
                objects = objects << 1 | static_cast<std::uint64_t>(object);
                ++open;
                if (!object) continue;
                goto member;
            }
        } else if (c == 't' || c == 'n') {
            if (end - p < 4 || std::memcmp(p, c == 't' ? "true" : "null", 4) != 0) return Scanned::refused;
            p += 4;
        } else if (c == 'f') {
            if (end - p < 5 || std::memcmp(p, "false", 5) != 0) return Scanned::refused;
            p += 5;
        } else {
            // A number, its form checked; one that could be past the range
            // of a double (an exponent, or more digits than any within it)
            // read as the general reading reads it, which refuses that.
            const char* const number = p;
            if (c == '-') ++p;
            const char* const digits = p;
            if (p == end) return Scanned::refused;
            if (*p == '0') {
                ++p;
            } else if (*p >= '1' && *p <= '9') {
                while (p != end && is_digit(*p)) ++p;
            } else {
                return Scanned::refused;
            }
            bool exact = p - digits > 300;
            if (p != end && *p == '.') {
                ++p;
                if (p == end || !is_digit(*p)) return Scanned::refused;
                while (p != end && is_digit(*p)) ++p;
            }
            if (p != end && (*p == 'e' || *p == 'E')) exact = true;
            if (exact) [[unlikely]] {
                p = number;
                std::int64_t integer = 0;
                std::uint64_t unsigned_integer = 0;
                double floating = 0;
                switch (read_number(p, end, integer, unsigned_integer, floating)) {
                    case Number::none: return Scanned::refused;
                    case Number::out_of_range:
                        refuse(Refusal::number, number, p);
                        return Scanned::refused;
                    case Number::integer:
                    case Number::unsigned_integer:
                    case Number::floating: break;
                }
            }
        }
        // What follows a value: the end of the skipped value, a comma and
        // the next element or member, or the end of an array or object.
        for (;;) {
            if (p > last) return std::nullopt;
            p = past_space(p, end);
            if (open == 0) {
                at = p;
                return Scanned::done;
            }
            if (p == end) return Scanned::refused;
            const char next = *p++;
            if (next == ',') {
                if ((objects & 1) == 0) break;
                goto member;
            }
            if (next != ((objects & 1) != 0 ? '}' : ']')) return Scanned::refused;
            objects >>= 1;
            --open;
        }
        continue;
    member:
        // A member's name and colon; its value follows.
        p = past_space(p, end);
        if (p == end || *p != '"') return Scanned::refused;
        p = skip_text(p + 1, end);
        if (p == nullptr) return Scanned::refused;
        if (p > last) return std::nullopt;
        p = past_space(p, end);
        if (p == end || *p != ':') return Scanned::refused;
        ++p;
    }
}

template <class Handler>
Scanned Scanner::scan(std::string_view whole, Handler& handler) {
    const char* p = whole.data();
    const char* const end = p + whole.size();
    // A byte-order mark is passed over at the start, and only there.
    if (whole.starts_with("\xEF\xBB\xBF")) p += 3;
    open_.clear();
    refusal_ = Refusal::form;
    refused_text_ = {};
    const Scanned scanned = scan_value(p, end, handler);
    if (scanned != Scanned::done) return scanned;
    while (p != end && is_space(*p)) ++p;
    if (p == end) return Scanned::done;
    refuse(Refusal::extra, p, end);
    return Scanned::refused;
}

template <class Handler>
Scanned Scanner::scan_value(const char*& position, const char* const end, Handler& handler) {
    // Where the reading is, and the arrays and objects open, are kept in
    // locals while the value is read: kept in `position` and `open_`, whose
    // addresses calls are handed, they would be stored and loaded back
    // around every store a handler makes, at every event. A handler that
    // reads where the reading is (`Unheard`) has `position` set before
    // each of its events; a reading within this one, `open_`'s count.
    const char* p = position;
    std::size_t open = open_.size();
    const std::size_t outside = open;
    char* kinds = open_.data();
    const auto at_event = [&] {
        if constexpr (requires { Handler::reads_position; }) position = p;
    };
    const auto ends = [&](Scanned scanned) {
        position = p;
        return scanned;
    };
    const auto push = [&](char kind) {
        if (open == open_.room()) [[unlikely]] {
            open_.resize(open);
            open_.grow();
            kinds = open_.data();
        }
        kinds[open++] = kind;
    };
    const char* text = nullptr;
    std::size_t text_size = 0;
    bool plain = false;
    for (;;) {
        // A value.
        p = past_space(p, end);
        if (p == end) return ends(Scanned::refused);
        bool go_on = true;
        bool opened = false;
        // Most values are texts: told from the rest by one test whose
        // outcome mostly repeats, ahead of a jump on the value's first byte
        // whose target changes with every change of kind.
        if (*p == '"') [[likely]] {
            p = read_text(p + 1, end, text, text_size, plain);
            if (p == nullptr) return ends(Scanned::refused);
            at_event();
            go_on = handler.text(std::string_view(text, text_size), plain);
            if (!plain) [[unlikely]] let_go_of_long_scratch();
        } else switch (*p) {
            case '{':
                ++p;
                at_event();
                if (!handler.start_object()) return ends(Scanned::stopped);
                p = past_space(p, end);
                if (p != end && *p == '}') {
                    ++p;
                    at_event();
                    go_on = handler.end_object();
                    break;
                }
                push('{');
                opened = true;
                break;
            case '[':
                ++p;
                at_event();
                if (!handler.start_array()) return ends(Scanned::stopped);
                p = past_space(p, end);
                if (p != end && *p == ']') {
                    ++p;
                    at_event();
                    go_on = handler.end_array();
                    break;
                }
                push('[');
                // Its first element follows.
                continue;
            case 't':
                if (end - p < 4 || std::memcmp(p, "true", 4) != 0) return ends(Scanned::refused);
                p += 4;
                at_event();
                go_on = handler.boolean(true);
                break;
            case 'f':
                if (end - p < 5 || std::memcmp(p, "false", 5) != 0) return ends(Scanned::refused);
                p += 5;
                at_event();
                go_on = handler.boolean(false);
                break;
            case 'n':
                if (end - p < 4 || std::memcmp(p, "null", 4) != 0) return ends(Scanned::refused);
                p += 4;
                at_event();
                go_on = handler.null();
                break;
            default: {
                std::int64_t integer = 0;
                std::uint64_t unsigned_integer = 0;
                double floating = 0;
                const char* const start = p;
                const char* number = p;
                const Number kind = read_number(number, end, integer, unsigned_integer, floating);
                p = number;
                at_event();
                switch (kind) {
                    case Number::none: return ends(Scanned::refused);
                    case Number::out_of_range: 
                        refuse(Refusal::number, start, p);
                        return ends(Scanned::refused);
                    case Number::integer: go_on = handler.number_integer(integer); break;
                    case Number::unsigned_integer: go_on = handler.number_unsigned(unsigned_integer); break;
                    case Number::floating: go_on = handler.number_float(floating); break;
                }
                break;
            }
        }
        if (!go_on) return ends(Scanned::stopped);
        bool need_key = opened;
        for (;;) {
            // What follows a value: a comma and the next key or element, or
            // the end of the innermost array or object, or of the value.
            while (!need_key) {
                p = past_space(p, end);
                if (open == outside) return ends(Scanned::done);
                if (p == end) return ends(Scanned::refused);
                const char c = *p++;
                const char kind = kinds[open - 1];
                if (c == ',') {
                    if (kind == '[') break;
                    need_key = true;
                } else if (c == (kind == '{' ? '}' : ']')) {
                    --open;
                    at_event();
                    if (!(kind == '{' ? handler.end_object() : handler.end_array())) return ends(Scanned::stopped);
                } else {
                    return ends(Scanned::refused);
                }
            }
            // An element follows.
            if (!need_key) break;
            p = past_space(p, end);
            if (p == end || *p != '"') return ends(Scanned::refused);
            p = read_text(p + 1, end, text, text_size, plain);
            if (p == nullptr) return ends(Scanned::refused);
            at_event();
            if (!handler.key_text(std::string_view(text, text_size), plain)) return ends(Scanned::stopped);
            if (!plain) [[unlikely]] let_go_of_long_scratch();
            // Mostly the colon follows at once.
            if (p == end || *p != ':') [[unlikely]] {
                p = past_space(p, end);
                if (p == end || *p != ':') return ends(Scanned::refused);
            }
            ++p;
            // The member's value follows, as its events or, when the handler
            // has no use for them, read without a word to it.
            if constexpr (requires(std::size_t& depth) { handler.member_value(depth); }) {
                std::size_t depth = 0;
                const Member member = handler.member_value(depth);
                if (member != Member::events) {
                    p = past_space(p, end);
                    const char* const start = p;
                    const bool as_text = member == Member::text && p != end && (*p == '{' || *p == '[');
                    if (member == Member::unheard || as_text) {
                        const char* const last =
                            as_text && static_cast<std::size_t>(end - start) > member_text_size ? start + member_text_size
                                                                                               : end;
                        if constexpr (!requires { Handler::skips_as_events; }) {
                            const char* skipped_to = p;
                            const std::optional<Scanned> skipped = skip_value(skipped_to, end, depth, last);
                            p = skipped_to;
                            if (skipped) {
                                if (*skipped != Scanned::done) return ends(*skipped);
                                if (!as_text || handler.member_text(std::string_view(start, static_cast<std::size_t>(p - start)))) {
                                    if constexpr (requires(std::string_view t) { handler.unheard_text(t); }) {
                                        if (!as_text)
                                            handler.unheard_text(std::string_view(start, static_cast<std::size_t>(p - start)));
                                    }
                                    need_key = false;
                                    continue;
                                }
                                p = start;
                                break;
                            }
                        }
                        // Read within this reading: its arrays and objects
                        // open after this one's, in room it may grow.
                        open_.resize(open);
                        const char* read_to = p;
                        Unheard unheard{depth, as_text ? &read_to : nullptr,
                                        static_cast<std::size_t>(end - start) > member_text_size ? start + member_text_size : end};
                        const Scanned read = scan_value(read_to, end, unheard);
                        p = read_to;
                        kinds = open_.data();
                        if (unheard.past_last) {
                            // Too long to be handed over as its text: read
                            // again as its events.
                            p = start;
                        } else if (read != Scanned::done) {
                            return ends(read);
                        } else if (!as_text ||
                                   handler.member_text(std::string_view(start, static_cast<std::size_t>(p - start)))) {
                            if constexpr (requires(std::string_view t) { handler.unheard_text(t); }) {
                                if (!as_text)
                                    handler.unheard_text(std::string_view(start, static_cast<std::size_t>(p - start)));
                            }
                            need_key = false;
                            continue;
                        } else {
                            p = start;
                        }
                    }
                }
            }
            break;
        }
    }
}

}  // namespace va_deveziru::json_scan
