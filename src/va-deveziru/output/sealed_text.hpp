#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "va-deveziru/output/parted_text.hpp"

namespace va_deveziru::output {

// When a sealed text begins to be sealed, and how much at a time.
struct Sealing {
    // Nothing is sealed before the text is this long. A list whose code
    // stays shorter fits its memory bound as it is, and sealing it would only
    // cost time: 4% of the instructions of 100,000 alike hosts. Where the
    // code grows past it, all of it lies unsealed for a moment: a million
    // alike hosts, whose code is some 24 MiB, peak at 28 MiB for their 32,
    // at 30 from 10 MiB.
    std::size_t from = std::size_t{8} << 20;
    // About how much is sealed into one block: each is read back whole, into
    // room of that size, and compresses about as well as a larger one.
    std::size_t every = std::size_t{1} << 19;
};

// A long text read only once, at its end, and held compressed once it is
// long: from `Sealing::from` bytes on, the text appended is sealed, a block
// of about `Sealing::every` bytes at a time compressed (zstd) into bytes of
// its own, so that one of values that repeat in their bytes (names, keys,
// times of one form) is held in a fraction of its length. The first time,
// all that was appended is sealed at once, in blocks cut where `may_seal`
// was told one may end, each about as long as those sealed after it. Where
// a block would save little, the text is sealed no further.
class SealedText {
public:
    explicit SealedText(Sealing sealing = {});
    ~SealedText();
    SealedText(const SealedText&) = delete;
    SealedText& operator=(const SealedText&) = delete;

    // As `PartedText::append`: where the piece now lies, which it keeps
    // until it is truncated away or sealed.
    std::string_view append(std::string_view piece) { return text_.append(piece); }
    std::string_view append(std::string_view first, std::string_view second) { return text_.append(first, second); }
    // The length of the whole text, sealed or not.
    std::size_t size() const { return sealed_ + text_.size(); }
    // Drops what was appended after the text was `size` long, in its sealed
    // blocks too.
    void truncate(std::size_t size) {
        if (size < sealed_) {
            unseal(size);
            return;
        }
        text_.truncate(size - sealed_);
        if (!cuts_.empty() && cuts_.back() > size - sealed_) forget_cuts();
    }

    // A place where a block may end: a piece read back whole (a list's
    // item) never lies across one. Seals what is due, after which the views
    // `append` gave are no longer valid.
    void may_seal() {
        if (text_.size() >= next_cut_) cut();
    }
    // How much of the text is sealed.
    std::size_t sealed() const { return sealed_; }
    // Hands on the whole text in order: each sealed block as one part
    // (decompressed into room of its own, valid until the next call), then
    // the parts appended since. A piece lies whole in one part.
    void read(const std::function<void(std::span<const std::string_view>)>& each) const;

private:
    // Where a block may end is far enough from the last.
    void cut();
    // Seals the text in the blocks `cuts_` ends.
    void seal();
    // Compresses the pieces of `text` into the room of the sealed blocks'
    // last part; gives the compressed length, which that part has not yet
    // taken.
    std::size_t compress(std::span<const std::string_view> text);
    // `truncate` back into the sealed text: the block `size` falls in is
    // made a part again.
    void unseal(std::size_t size);
    // `truncate` back before places where blocks would have ended.
    void forget_cuts();
    static constexpr std::size_t never = std::numeric_limits<std::size_t>::max();

    Sealing sealing_;
    // The text not sealed, and where in it blocks may end (each at least
    // `sealing_.every` after the one before); the next is taken once the
    // text is `next_cut_` long, `never` once sealing stopped.
    PartedText text_;
    std::vector<std::size_t> cuts_;
    std::size_t next_cut_;
    bool stopped_ = false;
    // A sealed block: its bytes compressed, in `sealed_text_` (each block a
    // piece of it), and its length in the text.
    struct Sealed {
        std::string_view bytes;
        std::size_t size;
    };
    std::vector<Sealed> blocks_;
    std::size_t sealed_ = 0;
    // Held as parts too, in large blocks rather than in the heap, where
    // they would leave holes that its next large blocks do not fit; in
    // long parts, so that little room is left at a part's end.
    std::unique_ptr<PartedText> sealed_text_;
    // The compressor, made at the first seal; its compressing half goes
    // once sealing stops.
    struct Compressor;
    std::unique_ptr<Compressor> compressor_;
};

}  // namespace va_deveziru::output
