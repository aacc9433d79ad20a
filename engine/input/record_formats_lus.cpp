// LUS: counted records (a length byte or word whose low bits tell its width), or records ended
// by byte 254 with byte 252 as escape, as the header's format byte says.
#include "engine/input/record_formats.h"

namespace engine::formats {

namespace {

constexpr uint8_t kLusCounted = 253;
constexpr uint8_t kLusEnd = 254;
constexpr uint8_t kLusEscape = 252;

}  // namespace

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

}  // namespace engine::formats
