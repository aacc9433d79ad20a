// The fixed-length formats: FIX and CR (records of the fixed record length), FE, DBI and DB3
// (the same, and a record position that begins with the end-of-file byte ends the input), and
// MI2 (the same, records whose first 16-bit word is 0 passed over).
#include "engine/input/record_formats.h"

namespace engine::formats {

ReaderResult ReadFixed(WorkArea& ctx, const uint8_t*, uint32_t n, bool) {
  const uint32_t length = ctx.settings.record_length;
  if (length == 0) return Damaged(0);
  if (n < length) return Incomplete();
  return Record(0, length);
}

ReaderResult ReadFixedEof(WorkArea& ctx, const uint8_t* p, uint32_t n, bool) {
  const uint32_t length = ctx.settings.record_length;
  if (length == 0) return Damaged(0);
  if (n == 0) return Incomplete();
  if (p[0] == ctx.settings.eof_char) return EndMark(0);
  if (n < length) return Incomplete();
  return Record(0, length);
}

ReaderResult ReadMi2(WorkArea& ctx, const uint8_t* p, uint32_t n, bool) {
  const uint32_t length = ctx.settings.record_length;
  if (length < 2) return Damaged(0);
  uint32_t at = 0;
  for (;;) {
    if (n - at < length) return Incomplete();
    if (p[at] != 0 || p[at + 1] != 0) return Record(at, length);
    at += length;
  }
}

}  // namespace engine::formats
