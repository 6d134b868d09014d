// The line diff as it was before its search loop was tuned, kept to check
// that the tuned search picks the very same edit script: where several
// shortest scripts exist, which one the search finds decides where merge
// hunks fall, so it must not change.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "va-deveziru/diff.hpp"

namespace va_deveziru::diff {
namespace {

namespace reference {

using Ids = std::vector<std::uint32_t>;

// Lines become small numbers so the search compares integers, not bytes.
void intern(const std::vector<std::string_view>& old_lines, const std::vector<std::string_view>& new_lines,
            Ids& a, Ids& b) {
    std::unordered_map<std::string_view, std::uint32_t> ids;
    auto id_of = [&](std::string_view line) {
        return ids.emplace(line, static_cast<std::uint32_t>(ids.size())).first->second;
    };
    a.reserve(old_lines.size());
    b.reserve(new_lines.size());
    for (auto line : old_lines) a.push_back(id_of(line));
    for (auto line : new_lines) b.push_back(id_of(line));
}

struct Box {
    std::size_t a0, a1, b0, b1;
};

// The point where a shortest edit script of the box crosses its middle,
// found by searching from both corners at once; the box is split there so
// the work space stays linear. Returns false when the search meets no
// useful split (the box is then a plain deletion and insertion).
bool middle_split(const Ids& a, const Ids& b, const Box& box, std::vector<std::ptrdiff_t>& vf,
                  std::vector<std::ptrdiff_t>& vb, std::size_t& split_a, std::size_t& split_b) {
    const auto n = static_cast<std::ptrdiff_t>(box.a1 - box.a0);
    const auto m = static_cast<std::ptrdiff_t>(box.b1 - box.b0);
    const std::ptrdiff_t max_d = (n + m + 1) / 2;
    const std::ptrdiff_t offset = max_d + 1;
    const auto length = static_cast<std::size_t>(2 * max_d + 3);
    vf.assign(length, -1);
    vb.assign(length, -1);
    vf[offset + 1] = 0;
    vb[offset + 1] = 0;
    const std::ptrdiff_t delta = n - m;
    const bool front = (delta % 2) != 0;
    auto at_a = [&](std::ptrdiff_t i) { return a[box.a0 + static_cast<std::size_t>(i)]; };
    auto at_b = [&](std::ptrdiff_t i) { return b[box.b0 + static_cast<std::size_t>(i)]; };
    // Diagonals that ran off the box are not searched again.
    std::ptrdiff_t kf_start = 0, kf_end = 0, kb_start = 0, kb_end = 0;
    auto in_range = [&](std::ptrdiff_t i) { return i >= 0 && i < static_cast<std::ptrdiff_t>(length); };

    for (std::ptrdiff_t d = 0; d < max_d + 1; ++d) {
        for (std::ptrdiff_t k = -d + kf_start; k <= d - kf_end; k += 2) {
            const std::ptrdiff_t ko = offset + k;
            std::ptrdiff_t x = (k == -d || (k != d && vf[ko - 1] < vf[ko + 1])) ? vf[ko + 1] : vf[ko - 1] + 1;
            std::ptrdiff_t y = x - k;
            while (x < n && y < m && at_a(x) == at_b(y)) ++x, ++y;
            vf[ko] = x;
            if (x > n) {
                kf_end += 2;
            } else if (y > m) {
                kf_start += 2;
            } else if (front) {
                const std::ptrdiff_t kbo = offset + delta - k;
                if (in_range(kbo) && vb[kbo] != -1 && x >= n - vb[kbo]) {
                    split_a = box.a0 + static_cast<std::size_t>(x);
                    split_b = box.b0 + static_cast<std::size_t>(y);
                    return true;
                }
            }
        }
        for (std::ptrdiff_t k = -d + kb_start; k <= d - kb_end; k += 2) {
            const std::ptrdiff_t ko = offset + k;
            std::ptrdiff_t x = (k == -d || (k != d && vb[ko - 1] < vb[ko + 1])) ? vb[ko + 1] : vb[ko - 1] + 1;
            std::ptrdiff_t y = x - k;
            while (x < n && y < m && at_a(n - x - 1) == at_b(m - y - 1)) ++x, ++y;
            vb[ko] = x;
            if (x > n) {
                kb_end += 2;
            } else if (y > m) {
                kb_start += 2;
            } else if (!front) {
                const std::ptrdiff_t kfo = offset + delta - k;
                if (in_range(kfo) && vf[kfo] != -1) {
                    const std::ptrdiff_t fx = vf[kfo];
                    const std::ptrdiff_t fy = fx - (kfo - offset);
                    if (fx >= n - x) {
                        split_a = box.a0 + static_cast<std::size_t>(fx);
                        split_b = box.b0 + static_cast<std::size_t>(fy);
                        return true;
                    }
                }
            }
        }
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
std::vector<Op> search(const Ids& a, const Ids& b) {
    Script script;
    std::vector<std::ptrdiff_t> vf, vb;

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
        if (box.a0 == box.a1 || box.b0 == box.b1 || !middle_split(a, b, box, vf, vb, split_a, split_b) ||
            (split_a == box.a0 && split_b == box.b0) || (split_a == box.a1 && split_b == box.b1)) {
            script.change(box.a0, box.a1, box.b0, box.b1);
            continue;
        }
        stack.push_back({Box{split_a, box.a1, split_b, box.b1}, 0, false});
        stack.push_back({Box{box.a0, split_a, box.b0, split_b}, 0, false});
    }
    return std::move(script).take();
}

// The lines of `a` whose id occurs in `other`, and where each came from.
void keep_shared(const Ids& a, const std::vector<bool>& other, Ids& kept, std::vector<std::size_t>& from) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!other[a[i]]) continue;
        kept.push_back(a[i]);
        from.push_back(i);
    }
}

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

}  // namespace reference

using Lines = std::vector<std::string_view>;

// Lines shaped like spec blocks: few distinct texts, many repeats.
std::vector<std::string> block_text(std::mt19937& rng, std::size_t blocks) {
    static const char* const kinds[] = {"cpu", "mem", "disk"};
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < blocks; ++i) {
        const std::string kind = kinds[rng() % 3];
        lines.push_back("[inputs." + kind + "_" + std::to_string(i) + "]\n");
        lines.push_back("plugin = \"" + kind + "\"\n");
        lines.push_back("interval = \"" + std::to_string(10 * (1 + rng() % 3)) + "s\"\n");
        lines.push_back("\n");
    }
    return lines;
}

// Changed, deleted and copied lines at random places, some of them shared
// with another edit of the same text.
std::vector<std::string> edited(std::mt19937& rng, std::vector<std::string> lines, std::size_t edits) {
    for (std::size_t e = 0; e < edits && !lines.empty(); ++e) {
        const std::size_t at = rng() % lines.size();
        switch (rng() % 4) {
        case 0: lines[at] = "x = " + std::to_string(rng() % 5) + "\n"; break;
        case 1: lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at)); break;
        case 2: lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), lines[rng() % lines.size()]); break;
        default: lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), "\n"); break;
        }
    }
    return lines;
}

Lines view(const std::vector<std::string>& lines) { return Lines(lines.begin(), lines.end()); }

TEST(DiffReference, TunedSearchPicksTheSameScript) {
    std::mt19937 rng(20261215);
    for (int round = 0; round < 400; ++round) {
        const std::vector<std::string> base = block_text(rng, 1 + rng() % 60);
        const std::size_t edits = rng() % (1 + base.size() / (1 + round % 4));
        const std::vector<std::string> ours = edited(rng, base, edits);
        const std::vector<std::string> theirs = round % 5 == 0 ? block_text(rng, rng() % 40) : edited(rng, base, edits);
        SCOPED_TRACE(::testing::Message() << "round " << round);
        ASSERT_EQ(line_diff(view(base), view(ours)), reference::line_diff(view(base), view(ours)));
        ASSERT_EQ(line_diff(view(ours), view(theirs)), reference::line_diff(view(ours), view(theirs)));
    }
}

// Long enough that the search works on many diagonals at once.
TEST(DiffReference, SameScriptOnLongTexts) {
    std::mt19937 rng(5);
    for (int round = 0; round < 12; ++round) {
        const std::vector<std::string> base = block_text(rng, 300 + rng() % 300);
        const std::size_t edits = base.size() / (3 + round % 40);
        const std::vector<std::string> ours = edited(rng, base, edits);
        const std::vector<std::string> theirs = round % 4 == 0 ? block_text(rng, 400) : edited(rng, base, edits);
        SCOPED_TRACE(::testing::Message() << "round " << round);
        ASSERT_EQ(line_diff(view(base), view(ours)), reference::line_diff(view(base), view(ours)));
        ASSERT_EQ(line_diff(view(ours), view(theirs)), reference::line_diff(view(ours), view(theirs)));
    }
}

TEST(DiffReference, SameScriptOnTinyAlphabets) {
    std::mt19937 rng(77);
    static const std::string_view words[] = {"a\n", "b\n", "c\n"};
    for (int round = 0; round < 3000; ++round) {
        Lines a(rng() % 25), b(rng() % 25);
        const auto letters = 1 + static_cast<unsigned>(round % 3);
        for (auto& line : a) line = words[rng() % letters];
        for (auto& line : b) line = words[rng() % letters];
        SCOPED_TRACE(::testing::Message() << "round " << round);
        ASSERT_EQ(line_diff(a, b), reference::line_diff(a, b));
    }
}

}  // namespace
}  // namespace va_deveziru::diff
