#include "va-deveziru/output/parted_text.hpp"

#include <algorithm>

namespace va_deveziru::output {

namespace {

// The first block is small, so a short list maps little; later ones are
// large, so a long one maps a few times.
constexpr std::size_t first_block = std::size_t{4} << 20;
constexpr std::size_t later_block = std::size_t{64} << 20;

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

void PartedText::clear() {
    parts_.clear();
    starts_.clear();
    rooms_.clear();
    // A text that outgrew its first block wrote all of it: its pages would
    // stay in memory, most of them unused by a short text after.
    if (blocks_.size() > 1) blocks_.clear();
    block_ = 0;
    cut_ = 0;
    at_ = nullptr;
    room_end_ = nullptr;
}

void PartedText::truncate_parts(std::size_t size) {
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
