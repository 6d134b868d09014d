#include "va-deveziru/output/held_items.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cv-core/varint.hpp"

namespace va_deveziru::output {

// An item is coded as its lines in order, each against the same line of
// earlier items, then a zero byte. A byte below 0x40 is a run of that many
// lines equal to the item before's; 0x40 + k is one line equal to that of
// the item k + 1 back; 0x80 + m is a line that keeps the first p and last s
// bytes of the item before's line and has m bytes of its own between them
// (m of 127 or more is 127 and m - 127 as a varint), then p and s as
// varints and the m bytes. Where the item before has no such line, its line
// counts as empty.

namespace {

constexpr unsigned char end_of_item = 0x00;
constexpr std::size_t longest_run = 0x3F;
constexpr unsigned char equal_back = 0x40;
constexpr unsigned char changed = 0x80;
constexpr std::size_t long_middle = 0x7F;

std::uint64_t load8(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Eight bytes at a time where the byte order lets the first difference be
// counted from a word's low end.
inline std::size_t common_prefix(const char* a, const char* b, std::size_t n) {
    std::size_t p = 0;
#if defined(__SSE2__)
    for (; p + 16 <= n; p += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + p));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + p));
        if (const auto equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))); equal != 0xFFFF)
            return p + static_cast<std::size_t>(std::countr_one(equal));
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        for (; p + 8 <= n; p += 8) {
            if (const std::uint64_t x = load8(a + p) ^ load8(b + p); x != 0)
                return p + static_cast<std::size_t>(std::countr_zero(x)) / 8;
        }
    }
    while (p < n && a[p] == b[p]) ++p;
    return p;
}

// The same from the ends `a` and `b`, back over at most `n` bytes.
inline std::size_t common_suffix(const char* a, const char* b, std::size_t n) {
    std::size_t s = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; s + 8 <= n; s += 8) {
            if (const std::uint64_t x = load8(a - s - 8) ^ load8(b - s - 8); x != 0)
                return s + static_cast<std::size_t>(std::countl_zero(x)) / 8;
        }
    }
    while (s < n && a[-1 - static_cast<std::ptrdiff_t>(s)] == b[-1 - static_cast<std::ptrdiff_t>(s)]) ++s;
    return s;
}

// Where the next line break is from `at` on, or `end`: a call to memchr
// costs more than the dozen bytes or so it mostly looks through here.
inline const char* line_break_at(const char* at, const char* end) {
#if defined(__SSE2__)
    const __m128i brk = _mm_set1_epi8('\n');
    for (; end - at >= 16; at += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        if (const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, brk))); found != 0)
            return at + std::countr_zero(found);
    }
#endif
    while (at != end && *at != '\n') ++at;
    return at;
}

// Copies of a few bytes, the most common here, done in place rather than
// by a call.
inline void copy_bytes(char* to, const char* from, std::size_t n) {
    if (n >= 8) {
        if (n > 16) {
            std::memcpy(to, from, n);
            return;
        }
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n != 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

}  // namespace

char* HeldItems::piece_room(char* to, std::size_t n) {
    const std::size_t used = to == nullptr ? 0 : static_cast<std::size_t>(to - piece_.get());
    if (piece_room_ - used >= n) return to;
    piece_room_ = std::max(2 * piece_room_, used + n + 4096);
    std::unique_ptr<char[]> more(new char[piece_room_]);
    if (used != 0) std::memcpy(more.get(), piece_.get(), used);
    piece_ = std::move(more);
    return piece_.get() + used;
}

void HeldItems::append(std::string_view item) {
    const char* const text = item.data();
    const std::size_t size = item.size();
    const Recent* before = count_ == 0 ? nullptr : &recent_[(count_ - 1) % window];
    const char* const was_text = before == nullptr ? nullptr : before->text.data();
    const std::size_t was_size = before == nullptr ? 0 : before->text.size();
    const std::size_t* const was_starts = before == nullptr ? nullptr : before->starts.data();
    const std::size_t before_lines = before == nullptr ? 0 : before->starts.size() - 1;
    const std::size_t earlier = std::min(count_, window);

    char* to = piece_room(piece_.get(), 64);
    const auto room = [&](std::size_t n) {
        if (static_cast<std::size_t>(piece_.get() + piece_room_ - to) < n) to = piece_room(to, n);
    };
    const auto put_run = [&](std::size_t run) {
        for (; run != 0; run -= std::min(run, longest_run)) *to++ = static_cast<char>(std::min(run, longest_run));
    };
    starts_.clear();
    // Line i starts at `at`. Where the item before has line i, the two
    // texts are compared from there as far as they agree, and every line
    // whose end lies within that stretch is equal to the one before's,
    // without looking for where each line ends.
    std::size_t at = 0;
    for (std::size_t i = 0;;) {
        starts_.push_back(at);
        std::size_t p = 0;
        if (i < before_lines) {
            const std::size_t from = was_starts[i];
            const std::size_t common = common_prefix(text + at, was_text + from, std::min(size - at, was_size - from));
            std::size_t j = i;
            while (j < before_lines && was_starts[j + 1] - 1 < from + common) ++j;
            const bool ended = j + 1 == before_lines && from + common == was_size && at + common == size;
            if (ended) ++j;
            if (j != i) {
                for (std::size_t k = i + 1; k <= j && k < before_lines; ++k) starts_.push_back(at + was_starts[k] - from);
                room(8 + (j - i) / longest_run);
                put_run(j - i);
                if (ended) break;
                // Line j, which the item before has, differs.
                at += was_starts[j] - from;
                i = j;
            }
            p = from + common - was_starts[i];
        }
        // The line differs from the item before's from byte p on, or there
        // is no such line; it has no line break before that.
        const std::size_t line_end = static_cast<std::size_t>(line_break_at(text + at + p, text + size) - text);
        const std::string_view line(text + at, line_end - at);
        const std::string_view was = i < before_lines ? std::string_view(was_text + was_starts[i], was_starts[i + 1] - 1 - was_starts[i])
                                                      : std::string_view();
        room(1 + 3 * cv_core::varint::max_bytes + line.size() + 1);
        // A line unlike the item before's is most often unlike all: the
        // first byte that differs there tells most of them apart. A value
        // taking turns is most often found as many items back as last
        // time, so that one is tried first; a line that was unlike all of
        // them the last few times (a count, a time) is looked for again
        // only now and then.
        if (hints_.size() <= i) hints_.resize(i + 1);
        LineHint& hint = hints_[i];
        const auto equal_at = [&](std::size_t back) {
            const Recent& r = recent_[(count_ - 1 - back) % window];
            if (i + 1 >= r.starts.size() || r.starts[i + 1] - 1 - r.starts[i] != line.size()) return false;
            const char* other = r.text.data() + r.starts[i];
            if (p < line.size() && other[p] != line[p]) return false;
            return common_prefix(other, line.data(), line.size()) == line.size();
        };
        std::size_t back = earlier;
        if (hint.back != 0 && hint.back < earlier && equal_at(hint.back)) {
            back = hint.back;
        } else if (hint.misses < 2 || count_ % 16 == 0) {
            for (back = 1; back < earlier && !equal_at(back); ++back) {
            }
            if (back == earlier && hint.misses < 2) ++hint.misses;
        }
        if (back < earlier) {
            hint = {static_cast<unsigned char>(back), 0};
            *to++ = static_cast<char>(equal_back + back);
        } else {
            const std::size_t shorter = std::min(line.size(), was.size());
            const std::size_t s = common_suffix(line.data() + line.size(), was.data() + was.size(), shorter - p);
            const std::size_t m = line.size() - p - s;
            *to++ = static_cast<char>(changed + std::min(m, long_middle));
            if (m >= long_middle) to += cv_core::varint::put(to, m - long_middle);
            to += cv_core::varint::put(to, p);
            to += cv_core::varint::put(to, s);
            copy_bytes(to, line.data() + p, m);
            to += m;
        }
        if (line_end == size) break;
        at = line_end + 1;
        ++i;
    }
    starts_.push_back(size + 1);
    *to++ = static_cast<char>(end_of_item);
    // An item is one piece, so a part of the code holds whole items.
    code_.append(std::string_view(piece_.get(), static_cast<std::size_t>(to - piece_.get())));

    Recent& kept = recent_[count_ % window];
    kept.text.assign(item);
    kept.starts.swap(starts_);
    ++count_;
}

void HeldItems::mark(Mark& at) const {
    at.size_ = code_.size();
    at.count_ = count_;
    at.recent_ = recent_;
}

void HeldItems::truncate(const Mark& at) {
    code_.truncate(at.size_);
    count_ = at.count_;
    recent_ = at.recent_;
}

namespace {

// The printed text being made, with the last items' lines in it, which
// the next item's lines are copied from.
class Printed {
public:
    explicit Printed(std::size_t room) : data_(new char[room]), room_(room) {}

    std::size_t size() const { return size_; }
    const char* data() const { return data_.get(); }

    // Room for `n` more bytes; what is written is kept when it moves.
    char* room(std::size_t n) {
        if (room_ - size_ < n) {
            room_ = std::max(room_ * 2, size_ + n);
            std::unique_ptr<char[]> more(new char[room_]);
            std::memcpy(more.get(), data_.get(), size_);
            data_ = std::move(more);
        }
        return data_.get() + size_;
    }
    void grow(std::size_t n) { size_ += n; }
    // Keeps what follows `from`, moved to the start.
    void drop_before(std::size_t from) {
        std::memmove(data_.get(), data_.get() + from, size_ - from);
        size_ -= from;
    }

private:
    std::unique_ptr<char[]> data_;
    std::size_t room_;
    std::size_t size_ = 0;
};

// Where the lines of one of the last items printed lie in the printed text,
// and where the item began, its comma and line break included.
struct PrintedItem {
    std::size_t start = 0;
    std::size_t end = 0;
    std::vector<std::size_t> begins;

    // A line ends where the line break before the next one begins.
    std::size_t end_of(std::size_t line, std::size_t line_break) const {
        return line + 1 < begins.size() ? begins[line + 1] - line_break : end;
    }
};

}  // namespace

void HeldItems::write(std::string_view line_break, const std::function<void(std::string_view)>& put) const {
    Printed out(part_size + part_size / 4);
    // The item being printed and the ones it may copy from.
    constexpr std::size_t slots = window + 1;
    std::array<PrintedItem, slots> items;
    const std::size_t lb = line_break.size();
    std::size_t n = 0;
    for (const std::string_view part : code_.parts()) {
        std::size_t at = 0;
        while (at < part.size()) {
            PrintedItem& item = items[n % slots];
            const PrintedItem* before = n == 0 ? nullptr : &items[(n - 1) % slots];
            item.start = out.size();
            item.begins.clear();
            if (n != 0) {
                *out.room(1) = ',';
                out.grow(1);
            }
            // Each line after the line break, copied where it is some
            // earlier item's, from where that one lies.
            const auto copy_lines = [&](const PrintedItem& from, std::size_t first, std::size_t count) {
                const std::size_t begin = from.begins[first];
                const std::size_t len = from.end_of(first + count - 1, lb) - begin;
                char* to = out.room(lb + len);
                copy_bytes(to, line_break.data(), lb);
                copy_bytes(to + lb, out.data() + begin, len);
                const std::size_t moved = out.size() + lb - begin;
                out.grow(lb + len);
                for (std::size_t i = first; i < first + count; ++i) item.begins.push_back(from.begins[i] + moved);
            };
            for (;;) {
                const auto tag = static_cast<unsigned char>(part[at++]);
                if (tag == end_of_item) break;
                const std::size_t i = item.begins.size();
                if (tag < equal_back) {
                    copy_lines(*before, i, tag);
                    continue;
                }
                if (tag < changed) {
                    copy_lines(items[(n - 1 - (tag - equal_back)) % slots], i, 1);
                    continue;
                }
                std::size_t m = tag - changed;
                if (m == long_middle) m += cv_core::varint::take(part, at);
                const std::size_t p = cv_core::varint::take(part, at);
                const std::size_t s = cv_core::varint::take(part, at);
                const bool has_before = before != nullptr && i < before->begins.size();
                const std::size_t was_begin = has_before ? before->begins[i] : 0;
                const std::size_t was_end = has_before ? before->end_of(i, lb) : 0;
                char* to = out.room(lb + p + m + s);
                copy_bytes(to, line_break.data(), lb);
                to += lb;
                copy_bytes(to, out.data() + was_begin, p);
                copy_bytes(to + p, part.data() + at, m);
                copy_bytes(to + p + m, out.data() + was_end - s, s);
                at += m;
                item.begins.push_back(out.size() + lb);
                out.grow(lb + p + m + s);
            }
            item.end = out.size();
            ++n;
            // Handed on but for the items the next one may copy from.
            if (out.size() >= part_size) {
                const std::size_t kept_items = std::min(n, window);
                const std::size_t keep = items[(n - kept_items) % slots].start;
                if (keep != 0) put(std::string_view(out.data(), keep));
                out.drop_before(keep);
                for (std::size_t k = 1; k <= kept_items; ++k) {
                    PrintedItem& kept = items[(n - k) % slots];
                    kept.start -= keep;
                    kept.end -= keep;
                    for (std::size_t& b : kept.begins) b -= keep;
                }
            }
        }
    }
    if (out.size() != 0) put(std::string_view(out.data(), out.size()));
}

}  // namespace va_deveziru::output
