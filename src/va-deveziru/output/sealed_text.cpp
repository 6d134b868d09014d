#include "va-deveziru/output/sealed_text.hpp"

#include <zstd.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>

namespace va_deveziru::output {

namespace {

// zstd's fastest level but its negative ones, which hold a list's code in
// a seventh more (held as events) to two thirds more (alike items) and take
// no less time over it.
constexpr int seal_level = 1;
// A block that compresses to more than this share of its length (in
// eighths) is not sealed, nor is any after it: a text of values drawn at
// random saves too little for the time it takes to compress and to read
// back.
constexpr std::size_t worth_sealing = 6;

// How long a part of the sealed blocks grows: a block of about
// `Sealing::every` leaves a few per cent of a part unused.
constexpr std::size_t sealed_part = std::size_t{16} << 20;

void check(std::size_t result) {
    if (ZSTD_isError(result) != 0) {
        throw std::runtime_error(std::string("held text: ") + ZSTD_getErrorName(result));
    }
}

}  // namespace

struct SealedText::Compressor {
    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> compress{ZSTD_createCCtx(), ZSTD_freeCCtx};
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> decompress{ZSTD_createDCtx(), ZSTD_freeDCtx};
};

SealedText::SealedText(Sealing sealing) : sealing_(sealing) {
    // A block is never empty.
    sealing_.every = std::max<std::size_t>(sealing_.every, 1);
    next_cut_ = sealing_.every;
}

SealedText::~SealedText() = default;

void SealedText::cut() {
    cuts_.push_back(text_.size());
    next_cut_ = text_.size() + sealing_.every;
    if (size() >= sealing_.from) seal();
}

void SealedText::seal() {
    if (!compressor_) {
        compressor_ = std::make_unique<Compressor>();
        if (!compressor_->compress || !compressor_->decompress) throw std::bad_alloc();
        sealed_text_ = std::make_unique<PartedText>(sealed_part);
    }
    // Each block is the pieces of the parts it spans.
    const std::span<const std::string_view> parts = text_.parts();
    std::vector<std::string_view> block;
    std::size_t part = 0;
    std::size_t part_from = 0;  // where `parts[part]` starts in the text
    std::size_t from = 0;
    bool worth = true;
    for (const std::size_t end : cuts_) {
        block.clear();
        for (std::size_t at = from; at < end;) {
            while (part_from + parts[part].size() <= at) part_from += parts[part++].size();
            const std::size_t to = std::min(end, part_from + parts[part].size());
            block.push_back(parts[part].substr(at - part_from, to - at));
            at = to;
        }
        const std::size_t size = end - from;
        const std::size_t compressed = compress(block);
        if (compressed > size / 8 * worth_sealing) {
            // The text stays in parts from here on. A block after the
            // first of those sealed now is sealed all the same: the parts
            // before it are let go of only together.
            worth = false;
            if (from == 0) break;
        }
        blocks_.push_back({sealed_text_->extend(compressed), size});
        sealed_ += size;
        from = end;
    }
    cuts_.clear();
    if (from != 0) {
        // The parts' room is cut again from the first block; a larger one
        // made for a long piece goes.
        text_.clear();
        next_cut_ = sealing_.every;
    }
    if (worth) return;
    // What sealing holds goes, but the blocks sealed before.
    stopped_ = true;
    next_cut_ = never;
    compressor_->compress.reset();
    if (blocks_.empty()) {
        compressor_.reset();
        sealed_text_.reset();
    }
}

std::size_t SealedText::compress(std::span<const std::string_view> text) {
    // Compressed straight into the room of the sealed blocks' last part. A
    // block across parts is a frame a part, which read back as one: streamed
    // as one frame it would take buffers of the compressor's own, some
    // hundreds of kilobytes held from then on.
    ZSTD_CCtx* const cctx = compressor_->compress.get();
    std::size_t bound = 0;
    for (const std::string_view piece : text) bound += ZSTD_compressBound(piece.size());
    char* const to = sealed_text_->room_for(bound);
    std::size_t compressed = 0;
    for (const std::string_view piece : text) {
        const std::size_t size =
            ZSTD_compressCCtx(cctx, to + compressed, bound - compressed, piece.data(), piece.size(), seal_level);
        check(size);
        compressed += size;
    }
    return compressed;
}

void SealedText::read(const std::function<void(std::span<const std::string_view>)>& each) const {
    std::string room;
    for (const Sealed& block : blocks_) {
        room.resize(block.size);
        check(ZSTD_decompressDCtx(compressor_->decompress.get(), room.data(), room.size(), block.bytes.data(),
                                  block.bytes.size()));
        const std::string_view text = room;
        each(std::span<const std::string_view>(&text, 1));
    }
    if (!text_.parts().empty()) each(text_.parts());
}

void SealedText::unseal(std::size_t size) {
    text_.truncate(0);
    cuts_.clear();
    if (!stopped_) next_cut_ = sealing_.every;
    // The blocks from `size` on go; the one it falls in is made a part, as
    // far as `size`.
    const auto drop_last = [&] {
        sealed_ -= blocks_.back().size;
        sealed_text_->truncate(sealed_text_->size() - blocks_.back().bytes.size());
        blocks_.pop_back();
    };
    while (sealed_ - blocks_.back().size >= size) {
        drop_last();
        if (sealed_ == size) return;
    }
    const Sealed& block = blocks_.back();
    const std::size_t kept = size - (sealed_ - block.size);
    std::string text(block.size, '\0');
    check(ZSTD_decompressDCtx(compressor_->decompress.get(), text.data(), text.size(), block.bytes.data(),
                              block.bytes.size()));
    drop_last();
    text_.append(std::string_view(text).substr(0, kept));
}

void SealedText::forget_cuts() {
    while (!cuts_.empty() && cuts_.back() > text_.size()) cuts_.pop_back();
    next_cut_ = (cuts_.empty() ? 0 : cuts_.back()) + sealing_.every;
}

}  // namespace va_deveziru::output
