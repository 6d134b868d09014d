#include "va-deveziru/diff.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif
#include <fmt/format.h>
#include <functional>
#include <type_traits>

namespace va_deveziru::diff {

std::vector<std::string_view> split_lines(std::string_view text, LineEnds ends) {
    std::vector<std::string_view> lines;
    const char* start = text.data();
    const char* const end = start + text.size();
    while (start < end) {
        const auto* newline = static_cast<const char*>(std::memchr(start, '\n', static_cast<std::size_t>(end - start)));
        const char* stop = newline != nullptr ? newline + 1 : end;
        if (ends == LineEnds::Any) {
            // A "\r" ends the line unless it is the first half of "\r\n".
            const auto* cr = static_cast<const char*>(std::memchr(start, '\r', static_cast<std::size_t>(stop - start)));
            if (cr != nullptr && cr + 1 != newline) stop = cr + 1;
        }
        lines.emplace_back(start, static_cast<std::size_t>(stop - start));
        start = stop;
    }
    return lines;
}

namespace {

using Ids = std::vector<std::uint32_t>;

// Lines become small numbers so the search compares integers, not bytes:
// equal lines get equal numbers, counted in order of first appearance. An
// open-addressing table avoids an allocation per distinct line; it grows
// with the distinct lines, which are usually far fewer than all lines.
class Interner {
public:
    explicit Interner(std::size_t lines) : slots_(1024) { distinct_.reserve(lines); }

    std::uint32_t id_of(std::string_view line) {
        const auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(line));
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot slot = slots_[at];
            if (slot.id_after == 0) break;
            if (slot.hash == hash && distinct_[slot.id_after - 1] == line) return slot.id_after - 1;
        }
        distinct_.push_back(line);
        const auto id = static_cast<std::uint32_t>(distinct_.size() - 1);
        if (2 * distinct_.size() > slots_.size()) grow();  // kept at most half full
        place(Slot{id + 1, hash});
        return id;
    }

private:
    struct Slot {
        std::uint32_t id_after = 0;  // the line's number + 1; 0 in a free slot
        std::uint32_t hash = 0;
    };

    void place(Slot slot) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = slot.hash & mask;
        while (slots_[at].id_after != 0) at = (at + 1) & mask;
        slots_[at] = slot;
    }
    void grow() {
        std::vector<Slot> old(2 * slots_.size());
        old.swap(slots_);
        for (const Slot& slot : old)
            if (slot.id_after != 0) place(slot);
    }

    std::vector<Slot> slots_;
    std::vector<std::string_view> distinct_;
};

void intern(const std::vector<std::string_view>& old_lines, const std::vector<std::string_view>& new_lines,
            Ids& a, Ids& b) {
    Interner ids(old_lines.size() + new_lines.size());
    a.reserve(old_lines.size());
    b.reserve(new_lines.size());
    for (auto line : old_lines) a.push_back(ids.id_of(line));
    for (auto line : new_lines) b.push_back(ids.id_of(line));
}

struct Box {
    std::size_t a0, a1, b0, b1;
};

// One direction of the search: the furthest point reached on each diagonal
// (cells never reached hold -1), the diagonals that ran off the box, and the
// box's lines in the order this direction walks them (`Step` 1 from the
// top left, -1 from the bottom right).
//
// Diagonals of one parity are searched in one round and read only the
// other parity's cells, so each parity has an array of its own: a round
// then reads and writes consecutive cells. Cells reach past the diagonals a
// search can visit so that look-ups from the other direction need no range
// checks.
template <typename Index, int Step>
class Sweep {
public:
    void reset(std::ptrdiff_t low, std::ptrdiff_t high, const std::uint32_t* a, const std::uint32_t* b) {
        low_ = low - (low & 1);  // even, so a diagonal's parity picks its array
        const auto size = static_cast<std::size_t>((high - low_) / 2 + 2);
        for (auto& cells : cells_) cells.assign(size, -1);
        a_ = a;
        b_ = b;
        k_start = k_end = 0;
        at(1) = 0;
    }
    Index& at(std::ptrdiff_t k) { return cells_[k & 1][static_cast<std::size_t>((k - low_) >> 1)]; }

    // Diagonal k's cell; the cells after it are diagonals k + 2, k + 4, ...
    Index* cells(std::ptrdiff_t k) { return cells_[k & 1].data() + ((k - low_) >> 1); }
    std::uint32_t a(std::ptrdiff_t x) const { return a_[Step * x]; }
    std::uint32_t b(std::ptrdiff_t y) const { return b_[Step * y]; }
    const std::uint32_t* a_base() const { return a_; }
    const std::uint32_t* b_base() const { return b_; }

    std::ptrdiff_t k_start = 0, k_end = 0;  // diagonals cut off at each end

private:
    std::vector<Index> cells_[2];
    std::ptrdiff_t low_ = 0;
    const std::uint32_t* a_ = nullptr;
    const std::uint32_t* b_ = nullptr;
};

// What a round returns when the searches did not meet.
constexpr std::ptrdiff_t none = PTRDIFF_MAX;

// One diagonal of a round: it takes one more edit and follows its snake.
// Diagonal k is `cells[i]`, its neighbours `around[i]` and `around[i + 1]`,
// and the other direction's cell on the same diagonal `facing[-i]`. Its next
// point is the larger of its neighbours' (the cells just outside the
// diagonals searched so far hold -1, which makes that hold at the outermost
// ones too). True when, with `meet`, it reaches the other direction's point.
template <typename Index, int Step>
inline bool step(Sweep<Index, Step>& self, Index* cells, const Index* around, const Index* facing, std::ptrdiff_t i,
                 std::ptrdiff_t k, std::ptrdiff_t n, std::ptrdiff_t m, bool meet) {
    std::ptrdiff_t x = std::max<std::ptrdiff_t>(around[i] + 1, around[i + 1]);
    std::ptrdiff_t y = x - k;
    if (x < n && y < m) {
        while (self.a(x) == self.b(y)) {
            ++x, ++y;
            if (x == n || y == m) break;
        }
    } else if (x > n) {
        cells[i] = static_cast<Index>(x);
        self.k_end += 2;
        return false;
    } else if (y > m) {
        cells[i] = static_cast<Index>(x);
        self.k_start += 2;
        return false;
    }
    cells[i] = static_cast<Index>(x);
    return meet && x + facing[-i] >= n;
}

// Round `d` of one direction, from diagonal `k` upwards. Returns the first
// diagonal where it meets the other direction, or `none`.
template <typename Index, int Step, int Other>
std::ptrdiff_t advance(Sweep<Index, Step>& self, Sweep<Index, Other>& other, std::ptrdiff_t d, std::ptrdiff_t k,
                       std::ptrdiff_t n, std::ptrdiff_t m, std::ptrdiff_t delta, bool meet) {
    Index* const cells = self.cells(k);
    const Index* const around = self.cells(k - 1);
    const Index* const facing = other.cells(delta - k);
    for (std::ptrdiff_t i = 0; k <= d - self.k_end; k += 2, ++i)
        if (step(self, cells, around, facing, i, k, n, m, meet)) return k;
    return none;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VA_DEVEZIRU_WIDE_SEARCH 1

__attribute__((target("avx2"))) inline __m256i load8(const std::int32_t* cells) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells));
}

// `advance` eight diagonals at a time with AVX2. Almost no diagonal of a
// round has a snake, runs off the box or meets the other direction, so the
// eight are computed together and stored at once when none of them does;
// otherwise they go through `step` one by one, which gives the same cells.
template <int Step, int Other>
__attribute__((target("avx2"))) std::ptrdiff_t advance_wide(Sweep<std::int32_t, Step>& self,
                                                             Sweep<std::int32_t, Other>& other, std::ptrdiff_t d,
                                                             std::ptrdiff_t k, std::ptrdiff_t n, std::ptrdiff_t m,
                                                             std::ptrdiff_t delta, bool meet) {
    std::int32_t* const cells = self.cells(k);
    const std::int32_t* const around = self.cells(k - 1);
    const std::int32_t* const facing = other.cells(delta - k);
    const auto* const a = reinterpret_cast<const int*>(self.a_base());
    const auto* const b = reinterpret_cast<const int*>(self.b_base());
    const __m256i lanes = _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14);
    const __m256i reversed = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i none_lane = _mm256_set1_epi32(-1);
    const __m256i n_lanes = _mm256_set1_epi32(static_cast<int>(n));
    const __m256i m_lanes = _mm256_set1_epi32(static_cast<int>(m));
    const __m256i before_n = _mm256_set1_epi32(static_cast<int>(n - 1));
    std::ptrdiff_t i = 0;
    while (k <= d - self.k_end) {
        if (k + 14 <= d - self.k_end) {
            const __m256i x = _mm256_max_epi32(_mm256_add_epi32(load8(around + i), one), load8(around + i + 1));
            const __m256i y = _mm256_sub_epi32(x, _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(k)), lanes));
            const __m256i off_box = _mm256_or_si256(_mm256_cmpgt_epi32(x, n_lanes), _mm256_cmpgt_epi32(y, m_lanes));
            // Lanes inside the box (y >= 0 always holds; the mask keeps the
            // gathers in bounds regardless).
            const __m256i inside =
                _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(n_lanes, x), _mm256_cmpgt_epi32(m_lanes, y)),
                                 _mm256_cmpgt_epi32(y, none_lane));
            const __m256i zero = _mm256_setzero_si256();
            const __m256i at_x = Step > 0 ? x : _mm256_sub_epi32(zero, x);
            const __m256i at_y = Step > 0 ? y : _mm256_sub_epi32(zero, y);
            const __m256i line_a = _mm256_mask_i32gather_epi32(zero, a, at_x, inside, 4);
            const __m256i line_b = _mm256_mask_i32gather_epi32(zero, b, at_y, inside, 4);
            __m256i stop = _mm256_or_si256(off_box, _mm256_and_si256(inside, _mm256_cmpeq_epi32(line_a, line_b)));
            if (meet) {
                const __m256i across = _mm256_permutevar8x32_epi32(load8(facing - i - 7), reversed);
                stop = _mm256_or_si256(stop, _mm256_cmpgt_epi32(_mm256_add_epi32(x, across), before_n));
            }
            if (_mm256_testz_si256(stop, stop)) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(cells + i), x);
                i += 8;
                k += 16;
                continue;
            }
            for (int lane = 0; lane < 8 && k <= d - self.k_end; ++lane, k += 2, ++i)
                if (step(self, cells, around, facing, i, k, n, m, meet)) return k;
            continue;
        }
        if (step(self, cells, around, facing, i, k, n, m, meet)) return k;
        k += 2;
        ++i;
    }
    return none;
}
#endif

// The point where a shortest edit script of the box crosses its middle,
// found by searching from both corners at once; the box is split there so
// the work space stays linear. Returns false when the search meets no
// useful split (the box is then a plain deletion and insertion).
template <typename Index>
bool middle_split(const Ids& a, const Ids& b, const Box& box, Sweep<Index, 1>& forward,
                  Sweep<Index, -1>& backward, std::size_t& split_a, std::size_t& split_b) {
    const auto n = static_cast<std::ptrdiff_t>(box.a1 - box.a0);
    const auto m = static_cast<std::ptrdiff_t>(box.b1 - box.b0);
    const std::ptrdiff_t max_d = (n + m + 1) / 2;
    const std::ptrdiff_t delta = n - m;
    const std::ptrdiff_t low = std::min(-max_d - 1, delta - max_d);
    const std::ptrdiff_t high = std::max(max_d + 1, delta + max_d);
    forward.reset(low, high, a.data() + box.a0, b.data() + box.b0);
    backward.reset(low, high, a.data() + box.a1 - 1, b.data() + box.b1 - 1);
    const bool front = (delta % 2) != 0;

    // The split is the forward search's point on the diagonal where the
    // searches meet.
    auto split_at = [&](std::ptrdiff_t k) {
        const std::ptrdiff_t x = forward.at(k);
        split_a = box.a0 + static_cast<std::size_t>(x);
        split_b = box.b0 + static_cast<std::size_t>(x - k);
        return true;
    };
    // Eight diagonals at a time where the processor can.
    auto advance_any = [&](auto& self, auto& other, std::ptrdiff_t d, bool meet) {
        const std::ptrdiff_t k = -d + self.k_start;
#ifdef VA_DEVEZIRU_WIDE_SEARCH
        if constexpr (std::is_same_v<Index, std::int32_t>) {
            static const bool wide = __builtin_cpu_supports("avx2");
            if (wide) return advance_wide(self, other, d, k, n, m, delta, meet);
        }
#endif
        return advance(self, other, d, k, n, m, delta, meet);
    };
    for (std::ptrdiff_t d = 0; d < max_d + 1; ++d) {
        const std::ptrdiff_t kf = advance_any(forward, backward, d, front);
        if (kf != none) return split_at(kf);
        const std::ptrdiff_t kb = advance_any(backward, forward, d, !front);
        if (kb != none) return split_at(delta - kb);
    }
    return false;
}

// Collects the edit script line run by line run and folds neighbouring runs
// of the same kind together.
class Script {
public:
    void equal(std::size_t a0, std::size_t b0, std::size_t len) {
        if (len > 0) add(false, a0, a0 + len, b0, b0 + len);
    }
    void change(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
        if (a0 < a1 || b0 < b1) add(true, a0, a1, b0, b1);
    }
    std::vector<Op> take() && { return std::move(ops_); }

private:
    void add(bool change, std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
        if (!ops_.empty() && (ops_.back().kind != Op::Kind::Equal) == change) {
            ops_.back().old_end = a1;
            ops_.back().new_end = b1;
        } else {
            ops_.push_back(Op{change ? Op::Kind::Replace : Op::Kind::Equal, a0, a1, b0, b1});
        }
        Op& op = ops_.back();
        if (op.kind != Op::Kind::Equal) {
            op.kind = op.old_start == op.old_end   ? Op::Kind::Insert
                      : op.new_start == op.new_end ? Op::Kind::Delete
                                                   : Op::Kind::Replace;
        }
    }
    std::vector<Op> ops_;
};

// The shortest edit script of `a` and `b` by Myers' search.
template <typename Index>
std::vector<Op> search_with(const Ids& a, const Ids& b) {
    Script script;
    Sweep<Index, 1> forward;
    Sweep<Index, -1> backward;

    // A box to solve, or (when `suffix` is set) a common run to report once
    // everything before it has been reported. An explicit stack keeps the
    // divide and conquer off the call stack.
    struct Task {
        Box box;
        std::size_t suffix;
        bool report_suffix;
    };
    std::vector<Task> stack{{Box{0, a.size(), 0, b.size()}, 0, false}};
    while (!stack.empty()) {
        Task task = stack.back();
        stack.pop_back();
        Box box = task.box;
        if (task.report_suffix) {
            script.equal(box.a0, box.b0, task.suffix);
            continue;
        }
        std::size_t prefix = 0;
        while (box.a0 + prefix < box.a1 && box.b0 + prefix < box.b1 && a[box.a0 + prefix] == b[box.b0 + prefix])
            ++prefix;
        script.equal(box.a0, box.b0, prefix);
        box.a0 += prefix;
        box.b0 += prefix;
        std::size_t suffix = 0;
        while (box.a1 - suffix > box.a0 && box.b1 - suffix > box.b0 && a[box.a1 - suffix - 1] == b[box.b1 - suffix - 1])
            ++suffix;
        box.a1 -= suffix;
        box.b1 -= suffix;
        if (suffix > 0) stack.push_back({Box{box.a1, 0, box.b1, 0}, suffix, true});

        std::size_t split_a = 0, split_b = 0;
        if (box.a0 == box.a1 || box.b0 == box.b1 || !middle_split(a, b, box, forward, backward, split_a, split_b) ||
            (split_a == box.a0 && split_b == box.b0) || (split_a == box.a1 && split_b == box.b1)) {
            script.change(box.a0, box.a1, box.b0, box.b1);
            continue;
        }
        stack.push_back({Box{split_a, box.a1, split_b, box.b1}, 0, false});
        stack.push_back({Box{box.a0, split_a, box.b0, split_b}, 0, false});
    }
    return std::move(script).take();
}

std::vector<Op> search(const Ids& a, const Ids& b) {
    // Narrow positions unless a diagonal could leave their range.
    if (a.size() + b.size() < (std::size_t{1} << 30)) return search_with<std::int32_t>(a, b);
    return search_with<std::int64_t>(a, b);
}

// The lines of `a` whose id occurs in `other`, and where each came from.
void keep_shared(const Ids& a, const std::vector<bool>& other, Ids& kept, std::vector<std::size_t>& from) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!other[a[i]]) continue;
        kept.push_back(a[i]);
        from.push_back(i);
    }
}

}  // namespace

std::vector<Op> line_diff(const std::vector<std::string_view>& old_lines,
                          const std::vector<std::string_view>& new_lines) {
    Ids a, b;
    intern(old_lines, new_lines, a, b);

    // A line without an equal on the other side is changed by every shortest
    // script, so it is left out of the search: the common subsequences stay
    // the same and the search runs over fewer lines.
    std::size_t kinds = 0;
    for (std::uint32_t id : a) kinds = std::max<std::size_t>(kinds, id + 1);
    for (std::uint32_t id : b) kinds = std::max<std::size_t>(kinds, id + 1);
    std::vector<bool> in_a(kinds), in_b(kinds);
    for (std::uint32_t id : a) in_a[id] = true;
    for (std::uint32_t id : b) in_b[id] = true;
    Ids kept_a, kept_b;
    std::vector<std::size_t> from_a, from_b;
    keep_shared(a, in_b, kept_a, from_a);
    keep_shared(b, in_a, kept_b, from_b);
    if (kept_a.size() == a.size() && kept_b.size() == b.size()) return search(a, b);

    // The equal lines found, in the original numbering; everything between
    // two of them is changed.
    Script script;
    std::size_t next_a = 0, next_b = 0;
    for (const Op& op : search(kept_a, kept_b)) {
        if (op.kind != Op::Kind::Equal) continue;
        for (std::size_t k = 0; k < op.old_end - op.old_start; ++k) {
            const std::size_t at_a = from_a[op.old_start + k], at_b = from_b[op.new_start + k];
            script.change(next_a, at_a, next_b, at_b);
            script.equal(at_a, at_b, 1);
            next_a = at_a + 1;
            next_b = at_b + 1;
        }
    }
    script.change(next_a, a.size(), next_b, b.size());
    return std::move(script).take();
}

namespace {

constexpr std::size_t context = 3;

bool has_line_end(std::string_view line) {
    return !line.empty() && (line.back() == '\n' || line.back() == '\r');
}

std::string range_text(std::size_t start, std::size_t end) {
    const std::size_t count = end - start;
    if (count == 1) return fmt::format("{}", start + 1);
    return fmt::format("{},{}", count == 0 ? start : start + 1, count);
}

void append_lines(std::string& out, char mark, const std::vector<std::string_view>& lines, std::size_t start,
                  std::size_t end) {
    for (std::size_t i = start; i < end; ++i) {
        out += mark;
        out += lines[i];
        if (!has_line_end(lines[i])) out += "\n\\ No newline at end of file\n";
    }
}

// Groups the edit script into hunks: changes with at most twice the context
// of unchanged lines between them share a hunk, and each hunk keeps up to
// the context of unchanged lines around its changes.
std::vector<std::vector<Op>> hunks_of(std::vector<Op> ops) {
    std::vector<std::vector<Op>> hunks;
    if (ops.empty()) return hunks;
    if (Op& first = ops.front(); first.kind == Op::Kind::Equal && first.old_end - first.old_start > context) {
        const std::size_t drop = first.old_end - first.old_start - context;
        first.old_start += drop;
        first.new_start += drop;
    }
    if (Op& last = ops.back(); last.kind == Op::Kind::Equal && last.old_end - last.old_start > context) {
        const std::size_t drop = last.old_end - last.old_start - context;
        last.old_end -= drop;
        last.new_end -= drop;
    }
    std::vector<Op> pending;
    for (const Op& op : ops) {
        if (op.kind == Op::Kind::Equal && op.old_end - op.old_start > 2 * context) {
            pending.push_back(Op{Op::Kind::Equal, op.old_start, op.old_start + context, op.new_start,
                                 op.new_start + context});
            hunks.push_back(std::move(pending));
            pending = {Op{Op::Kind::Equal, op.old_end - context, op.old_end, op.new_end - context, op.new_end}};
            continue;
        }
        pending.push_back(op);
    }
    if (!(pending.empty() || (pending.size() == 1 && pending.front().kind == Op::Kind::Equal)))
        hunks.push_back(std::move(pending));
    return hunks;
}

}  // namespace

std::string unified(std::string_view path, std::string_view old_text, std::string_view new_text) {
    const auto old_lines = split_lines(old_text, LineEnds::Any);
    const auto new_lines = split_lines(new_text, LineEnds::Any);
    const auto hunks = hunks_of(line_diff(old_lines, new_lines));
    if (hunks.empty()) return {};
    std::string out = fmt::format("--- a/{}\n+++ b/{}\n", path, path);
    for (const auto& hunk : hunks) {
        out += fmt::format("@@ -{} +{} @@\n", range_text(hunk.front().old_start, hunk.back().old_end),
                           range_text(hunk.front().new_start, hunk.back().new_end));
        for (const Op& op : hunk) {
            if (op.kind == Op::Kind::Equal) {
                append_lines(out, ' ', old_lines, op.old_start, op.old_end);
            } else {
                append_lines(out, '-', old_lines, op.old_start, op.old_end);
                append_lines(out, '+', new_lines, op.new_start, op.new_end);
            }
        }
    }
    return out;
}

}  // namespace va_deveziru::diff
