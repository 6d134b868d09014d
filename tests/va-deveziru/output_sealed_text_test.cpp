#include "va-deveziru/output/sealed_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace output = va_deveziru::output;

namespace {

// Pieces of a list's held code: alike bytes with a few drawn at random, or
// (`random`) every byte drawn, which no compressor shrinks.
std::string sealed_piece(std::mt19937& draw, std::size_t size, bool random) {
    std::string piece(size, ' ');
    for (std::size_t i = 0; i < size; ++i) {
        piece[i] = random || draw() % 8 == 0 ? static_cast<char>(draw()) : "host-.example.net "[i % 18];
    }
    return piece;
}

// The text as `read` hands it on, in runs of parts.
struct SealedRead {
    std::string whole;
    // Where each run ends in the text, and each run's parts.
    std::vector<std::size_t> run_ends;
    std::vector<std::size_t> run_parts;
};

SealedRead sealed_read(const output::SealedText& text) {
    SealedRead read;
    text.read([&](std::span<const std::string_view> parts) {
        for (const std::string_view part : parts) read.whole += part;
        read.run_ends.push_back(read.whole.size());
        read.run_parts.push_back(parts.size());
    });
    return read;
}

}  // namespace

// A sealed text reads back as a plain string doing the same would, checked
// after every step of a case: items of one to three pieces, each told where
// it ends (`may_seal`), some across a part's end and one longer than a
// part; truncated back into what is not yet sealed, into a sealed block and
// to a block's end; then to nothing. Nothing is sealed before the text is
// `from` long, then all of it at once; a sealed block is one part, at least
// `every` long and ending where an item did, so no item lies across two
// runs of what is read. A text of random bytes is never sealed, and one
// whose bytes turn random is sealed no further, its blocks sealed before
// kept, whether it turns before it is first sealed or after.
TEST(SealedText, ReadsBackWhatItSealed) {
    const std::size_t part = output::part_size;
    struct Case {
        const char* name;
        output::Sealing sealing;
        // From which step on the pieces are random.
        int random_from;
    };
    constexpr int never = 1000;
    const Case cases[] = {
        {"sealed from the start, a block at a time", {0, part / 2}, never},
        {"sealed once long, all that came before at once", {4 * part, part / 2}, never},
        {"blocks of an item or two", {2 * part, 1}, never},
        {"random pieces", {0, part / 2}, 0},
        {"alike pieces, then random ones", {0, part / 2}, 30},
        {"alike pieces, then random ones before it is long", {15 * part / 2, part / 2}, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 draw(5);
        output::SealedText text(c.sealing);
        std::string model;
        // Where an item ended or the text was truncated to: where a run of
        // what is read may end.
        std::set<std::size_t> item_ends{0};
        std::size_t longest_item = 0;
        std::size_t longest_text = 0;
        std::size_t sealed_at_45 = 0;
        for (int step = 0; step < 60; ++step) {
            const bool random = step >= c.random_from;
            const std::size_t from = model.size();
            for (int piece = 0; piece <= step % 3; ++piece) {
                const std::size_t size = step == 7 && piece == 0 ? part + 3 : 1 + draw() % (part / 5);
                const std::string bytes = sealed_piece(draw, size, random);
                ASSERT_EQ(text.append(bytes), bytes);
                model += bytes;
            }
            longest_item = std::max(longest_item, model.size() - from);
            longest_text = std::max(longest_text, model.size());
            const std::size_t sealed_before = text.sealed();
            text.may_seal();
            item_ends.insert(model.size());
            if (longest_text < c.sealing.from) {
                EXPECT_EQ(text.sealed(), 0U);
            }
            // What is sealed is sealed whole.
            if (text.sealed() != sealed_before) {
                EXPECT_EQ(text.sealed(), model.size());
            }

            std::size_t truncated = model.size();
            if (step == 12) truncated = model.size() * 2 / 3;
            if (step == 40) truncated = text.sealed() != 0 ? text.sealed() * 2 / 3 : model.size() / 2;
            if (step == 45) sealed_at_45 = text.sealed();
            if (step == 50) truncated = sealed_at_45;
            if (truncated != model.size()) {
                // As a list cut back to a mark takes its next item there.
                text.truncate(truncated);
                model.resize(truncated);
                item_ends.erase(item_ends.upper_bound(truncated), item_ends.end());
                item_ends.insert(truncated);
                text.may_seal();
            }

            ASSERT_EQ(text.size(), model.size());
            const SealedRead read = sealed_read(text);
            ASSERT_TRUE(read.whole == model);
            const std::size_t blocks = read.run_ends.size() - (text.sealed() < model.size() ? 1 : 0);
            ASSERT_EQ(blocks == 0 ? 0 : read.run_ends[blocks - 1], text.sealed());
            for (std::size_t k = 0; k < read.run_ends.size(); ++k) {
                SCOPED_TRACE("run " + std::to_string(k));
                EXPECT_TRUE(item_ends.contains(read.run_ends[k]));
                if (k >= blocks) continue;
                const std::size_t size = read.run_ends[k] - (k == 0 ? 0 : read.run_ends[k - 1]);
                EXPECT_EQ(read.run_parts[k], 1U);
                EXPECT_GE(size, c.sealing.every);
                EXPECT_LT(size, c.sealing.every + longest_item);
            }
        }
        if (c.random_from == 0) {
            EXPECT_EQ(text.sealed(), 0U);
        } else {
            EXPECT_GT(text.sealed(), 0U);
        }
        // Ten steps of random pieces since the last truncation, unsealed.
        if (c.random_from != never) {
            EXPECT_GT(text.size() - text.sealed(), part);
        }
        text.truncate(0);
        EXPECT_TRUE(sealed_read(text).whole.empty());
        text.append("x");
        text.may_seal();
        EXPECT_EQ(sealed_read(text).whole, "x");
    }
}
