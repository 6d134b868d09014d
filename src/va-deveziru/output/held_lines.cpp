#include "va-deveziru/output/held_code.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cv-core/varint.hpp"

namespace va_deveziru::output::held {

// An item is coded as its lines in order, each against the same line of
// earlier items, then a zero byte. A byte below 0x40 is a run of that many
// lines equal to the item before's; 0x40 + k is one line equal to that of
// the item k + 1 back; 0x80 + m is a line that keeps the first p and last s
// bytes of the item before's line and has m bytes of its own between them
// (m of 127 or more is 127 and m - 127 as a varint), then p and s as
// varints and the m bytes. Where the item before has no such line, its line
// counts as empty.

namespace {

constexpr unsigned char end_of_lines = 0x00;
constexpr std::size_t longest_run = 0x3F;
constexpr unsigned char equal_back = 0x40;
constexpr unsigned char changed_line = 0x80;
constexpr std::size_t long_middle = 0x7F;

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

}  // namespace

char* LineCoder::piece_room(char* to, std::size_t n) {
    const std::size_t used = to == nullptr ? 0 : static_cast<std::size_t>(to - piece_.get());
    if (piece_room_ - used >= n) return to;
    piece_room_ = std::max(2 * piece_room_, used + n + 4096);
    std::unique_ptr<char[]> more(new char[piece_room_]);
    if (used != 0) std::memcpy(more.get(), piece_.get(), used);
    piece_ = std::move(more);
    return piece_.get() + used;
}

void LineCoder::forget() { count_ = 0; }

std::string_view LineCoder::code(std::string_view item) {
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
            *to++ = static_cast<char>(changed_line + std::min(m, long_middle));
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
    *to++ = static_cast<char>(end_of_lines);

    Recent& kept = recent_[count_ % window];
    kept.text.assign(item);
    kept.starts.swap(starts_);
    ++count_;
    return std::string_view(piece_.get(), static_cast<std::size_t>(to - piece_.get()));
}

const LineDecoder::Text& LineDecoder::decode(std::string_view code, std::size_t& at) {
    Text& item = recent_[count_ % slots];
    const Text* before = count_ == 0 ? nullptr : &recent_[(count_ - 1) % slots];
    item.text.clear();
    item.starts.clear();
    // Lines i to i + count - 1 of `from`, with the line break before them
    // but for the first line's.
    const auto copy_lines = [&](const Text& from, std::size_t i, std::size_t count) {
        if (!item.starts.empty()) item.text += '\n';
        const std::size_t begin = from.starts[i];
        const std::size_t moved = item.text.size() - begin;
        item.text.append(from.text, begin, from.starts[i + count] - 1 - begin);
        for (std::size_t k = i; k < i + count; ++k) item.starts.push_back(from.starts[k] + moved);
    };
    for (;;) {
        const auto tag = static_cast<unsigned char>(code[at++]);
        if (tag == end_of_lines) break;
        const std::size_t i = item.starts.size();
        if (tag < equal_back) {
            copy_lines(*before, i, tag);
            continue;
        }
        if (tag < changed_line) {
            copy_lines(recent_[(count_ - 1 - (tag - equal_back)) % slots], i, 1);
            continue;
        }
        std::size_t m = tag - changed_line;
        if (m == long_middle) m += cv_core::varint::take(code, at);
        const std::size_t p = cv_core::varint::take(code, at);
        const std::size_t s = cv_core::varint::take(code, at);
        const bool has_before = before != nullptr && i + 1 < before->starts.size();
        const std::string_view was = has_before ? std::string_view(before->text).substr(before->starts[i], before->starts[i + 1] - 1 - before->starts[i])
                                                : std::string_view();
        if (!item.starts.empty()) item.text += '\n';
        item.starts.push_back(item.text.size());
        item.text.append(was.substr(0, p));
        item.text.append(code.substr(at, m));
        item.text.append(was.substr(was.size() - s));
        at += m;
    }
    item.starts.push_back(item.text.size() + 1);
    ++count_;
    return item;
}

}  // namespace va_deveziru::output::held
