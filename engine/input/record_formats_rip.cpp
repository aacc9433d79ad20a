// RIP: records inside 512-byte blocks, fixed or variable; the block offset is carried from
// record to record of one input file. Merge inputs hold the records alone, without blocks.
#include "engine/input/record_formats.h"

namespace engine::formats {

namespace {

constexpr uint32_t kRipEndWord = 6682;  // two bytes 26

}  // namespace

ReaderResult ReadRip(WorkArea& ctx, const uint8_t* p, uint32_t n, bool merge_mode) {
  const SortSettings& s = ctx.settings;
  const bool variable = s.rip_format == 'S';
  if (merge_mode) {
    // Merge inputs and work files hold the records alone, without the blocks.
    if (variable) {
      if (n < 2) return Incomplete();
      return n < Le16(p) + 2 ? Incomplete() : Record(0, Le16(p) + 2);
    }
    if (s.record_length == 0) return Damaged(0);
    return n < s.record_length ? Incomplete() : Record(0, s.record_length);
  }

  uint16_t& block_offset = ctx.input.rip_block_offset;
  uint32_t at = 0;
  if (variable) {
    for (;;) {
      const uint32_t in_block = (block_offset + at) % kRipBlock;
      if (n - at < 2) return Incomplete();
      const uint32_t word = Le16(p + at);
      if (word == kRipEndWord) return EndMark(at);
      if (word == 0) {
        // The rest of the block is filler.
        at += kRipBlock - in_block;
        if (at > n) return Incomplete();
        continue;
      }
      const uint32_t length = word + 2;
      if (n - at < length) return Incomplete();
      block_offset = static_cast<uint16_t>((in_block + length) % kRipBlock);
      return Record(at, length);
    }
  }

  const uint32_t length = s.record_length;
  const uint32_t block_start = RipBlockStart(s.rip_format);
  if (length == 0 || block_start + length > kRipBlock) return Damaged(0);
  for (;;) {
    uint32_t in_block = (block_offset + at) % kRipBlock;
    if (in_block == 0) {
      at += block_start;
      in_block = block_start;
    }
    // A record is never started where it would cross the end of its block.
    if (in_block + length > kRipBlock) {
      at += kRipBlock - in_block;
      continue;
    }
    if (at > n || n - at < length) return Incomplete();
    block_offset = static_cast<uint16_t>((in_block + length) % kRipBlock);
    return Record(at, length);
  }
}

}  // namespace engine::formats
