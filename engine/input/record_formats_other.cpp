// FUS (records as chains of length-byte segments), LUS (counted records, or records ended by
// byte 254 with byte 252 as escape) and RIP (records inside 512-byte blocks, fixed or
// variable; the block offset is carried from record to record of one input file).
#include "engine/input/record_formats.h"

namespace engine::formats {
namespace {

constexpr uint8_t kLusCounted = 253;
constexpr uint8_t kLusEnd = 254;
constexpr uint8_t kLusEscape = 252;
constexpr uint32_t kRipEndWord = 6682;  // two bytes 26

}  // namespace

ReaderResult ReadFus(WorkArea&, const uint8_t* p, uint32_t n, bool) {
  // A length byte below 129 opens the last segment (L + 2 bytes); any other one a segment of
  // L + 1 bytes that another follows.
  uint32_t at = 0;
  for (;;) {
    if (at >= n) return Incomplete();
    const uint32_t l = p[at];
    if (l < 129) {
      if (n - at < l + 2) return Incomplete();
      return Record(0, at + l + 2);
    }
    at += l + 1;
  }
}

ReaderResult ReadLus(WorkArea& ctx, const uint8_t* p, uint32_t n, bool) {
  if (n == 0) return Incomplete();
  if (ctx.settings.lus_format == kLusCounted) {
    // The low two bits of the first byte tell the prefix: k = 1 a length byte, else a word.
    const uint32_t k = (p[0] % 4) + 1;
    uint32_t value = p[0];
    if (k > 1) {
      if (n < 2) return Incomplete();
      value = Le16(p);
    }
    uint32_t length = value / 4 + k + 1;
    if (value / 4 + k > 63) ++length;
    if (n < length) return Incomplete();
    return Record(0, length);
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (p[i] == kLusEscape) {
      if (i + 1 == n) return Incomplete();
      ++i;  // the escaped byte is data, even a 254
    } else if (p[i] == kLusEnd) {
      return Record(0, i + 1);
    }
  }
  return Incomplete();
}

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
