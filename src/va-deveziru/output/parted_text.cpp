#include "va-deveziru/output/parted_text.hpp"

#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

namespace va_deveziru::output {

namespace {

// The first block is small, so a short list maps little; later ones are
// large, so a long one maps a few times.
constexpr std::size_t first_block = std::size_t{4} << 20;
constexpr std::size_t later_block = std::size_t{64} << 20;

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
// `seal_every` (see held_items.cpp) leaves a few per cent of a part unused.
constexpr std::size_t sealed_part = std::size_t{16} << 20;

void check(std::size_t result) {
    if (ZSTD_isError(result) != 0) {
        throw std::runtime_error(std::string("held text: ") + ZSTD_getErrorName(result));
    }
}

}  // namespace

void PartedText::new_part(std::size_t room) {
    // What is left of the current block goes unused when the part does not
    // fit there: a part is never split.
    while (block_ < blocks_.size() && cut_ + room > blocks_[block_].size()) {
        ++block_;
        cut_ = 0;
    }
    if (block_ == blocks_.size()) {
        blocks_.emplace_back(std::max(room, blocks_.empty() ? first_block : later_block));
        cut_ = 0;
    }
    starts_.push_back(size());
    parts_.emplace_back(blocks_[block_].data() + cut_, 0);
    at_ = blocks_[block_].data() + cut_;
    cut_ += room;
    room_end_ = blocks_[block_].data() + cut_;
    rooms_.push_back({block_, cut_});
}

struct PartedText::Compressor {
    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> compress{ZSTD_createCCtx(), ZSTD_freeCCtx};
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> decompress{ZSTD_createDCtx(), ZSTD_freeDCtx};
};

void PartedText::seal() {
    const std::size_t size = this->size() - sealed_;
    if (!sealing_ || size == 0) return;
    if (!compressor_) {
        compressor_ = std::make_shared<Compressor>();
        sealed_text_ = std::make_unique<PartedText>(sealed_part);
        if (!compressor_->compress || !compressor_->decompress) throw std::bad_alloc();
    }
    // Compressed straight into the room of the sealed blocks' last part.
    ZSTD_CCtx* const cctx = compressor_->compress.get();
    const std::size_t bound = ZSTD_compressBound(size);
    sealed_text_->make_room(bound);
    char* const to = sealed_text_->at_;
    std::size_t compressed = 0;
    if (parts_.size() == 1) {
        compressed = ZSTD_compressCCtx(cctx, to, bound, parts_[0].data(), size, seal_level);
        check(compressed);
    } else {
        // An item that went on into another part: streamed, with buffers of
        // the compressor's own.
        check(ZSTD_CCtx_reset(cctx, ZSTD_reset_session_only));
        check(ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, seal_level));
        check(ZSTD_CCtx_setPledgedSrcSize(cctx, size));
        ZSTD_outBuffer out{to, bound, 0};
        for (std::size_t k = 0; k < parts_.size(); ++k) {
            ZSTD_inBuffer in{parts_[k].data(), parts_[k].size(), 0};
            const ZSTD_EndDirective end = k + 1 == parts_.size() ? ZSTD_e_end : ZSTD_e_continue;
            // The room is the bound: each call takes its input whole.
            std::size_t left = 0;
            do {
                left = ZSTD_compressStream2(cctx, &out, &in, end);
                check(left);
            } while (end == ZSTD_e_end ? left != 0 : in.pos != in.size);
        }
        compressed = out.pos;
    }
    if (compressed > size / 8 * worth_sealing) {
        // The text stays in parts from here on; what sealing holds goes,
        // but the blocks sealed before.
        sealing_ = false;
        compressor_->compress.reset();
        if (sealed_blocks_.empty()) {
            compressor_.reset();
            sealed_text_.reset();
        }
        return;
    }
    sealed_blocks_.push_back({sealed_text_->extend(compressed), size});
    sealed_ += size;
    // The parts' room is cut again from the first block; a larger one made
    // for a long piece goes.
    parts_.clear();
    starts_.clear();
    rooms_.clear();
    while (blocks_.size() > 1) blocks_.pop_back();
    block_ = 0;
    cut_ = 0;
    at_ = nullptr;
    room_end_ = nullptr;
}

void PartedText::read(const std::function<void(std::span<const std::string_view>)>& each) const {
    std::string room;
    for (const Sealed& block : sealed_blocks_) {
        room.resize(block.size);
        check(ZSTD_decompressDCtx(compressor_->decompress.get(), room.data(), room.size(), block.bytes.data(),
                                  block.bytes.size()));
        const std::string_view text = room;
        each(std::span<const std::string_view>(&text, 1));
    }
    if (!parts_.empty()) each(parts_);
}

void PartedText::unseal(std::size_t size) {
    parts_.clear();
    starts_.clear();
    rooms_.clear();
    block_ = 0;
    cut_ = 0;
    at_ = nullptr;
    room_end_ = nullptr;
    // The blocks from `size` on go; the one it falls in is made a part, as
    // far as `size`.
    const auto drop_last = [&] {
        sealed_ -= sealed_blocks_.back().size;
        sealed_text_->truncate(sealed_text_->size() - sealed_blocks_.back().bytes.size());
        sealed_blocks_.pop_back();
    };
    while (sealed_ - sealed_blocks_.back().size >= size) {
        drop_last();
        if (sealed_ == size) return;
    }
    const Sealed& block = sealed_blocks_.back();
    const std::size_t kept = size - (sealed_ - block.size);
    std::string text(block.size, '\0');
    check(ZSTD_decompressDCtx(compressor_->decompress.get(), text.data(), text.size(), block.bytes.data(),
                              block.bytes.size()));
    drop_last();
    make_room(kept);
    put(std::string_view(text).substr(0, kept));
}

void PartedText::truncate_parts(std::size_t size) {
    if (size < sealed_) {
        unseal(size);
        return;
    }
    while (!parts_.empty() && starts_.back() >= size) {
        parts_.pop_back();
        starts_.pop_back();
        rooms_.pop_back();
    }
    if (parts_.empty()) {
        block_ = 0;
        cut_ = 0;
        at_ = nullptr;
        room_end_ = nullptr;
        return;
    }
    parts_.back() = parts_.back().substr(0, std::min(parts_.back().size(), size - starts_.back()));
    // The room of the parts dropped is cut again for the next ones.
    block_ = rooms_.back().block;
    cut_ = rooms_.back().end;
    at_ = const_cast<char*>(parts_.back().data() + parts_.back().size());
    room_end_ = blocks_[block_].data() + cut_;
}

}  // namespace va_deveziru::output
