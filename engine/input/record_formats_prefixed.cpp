// The length-prefixed formats: the record's length stands in its first bytes, counting the
// whole record (RUS, MV, C2I, CI) or only what follows the prefix (CS, MS, RV, CVS). A prefix
// that is only partly there cannot be decided; a length shorter than its own prefix is no
// sound record.
#include "engine/input/record_formats.h"

namespace engine::formats {
namespace {

// A record of `length` bytes at p, if all of them are there.
ReaderResult Whole(uint32_t n, uint32_t length) {
  if (n < length) return Incomplete();
  return Record(0, length);
}

}  // namespace

ReaderResult ReadRus(WorkArea&, const uint8_t* p, uint32_t n, bool) {
  // The record descriptor is 4 bytes; its first word counts the whole record.
  if (n < 4) return Incomplete();
  const uint32_t length = Le16(p);
  if (length < 4) return Damaged(0);
  return Whole(n, length);
}

ReaderResult ReadCs(WorkArea&, const uint8_t* p, uint32_t n, bool) {
  if (n < 2) return Incomplete();
  return Whole(n, Be16(p) + 2);
}

ReaderResult ReadMs(WorkArea&, const uint8_t* p, uint32_t n, bool) {
  if (n < 2) return Incomplete();
  return Whole(n, Le16(p) + 2);
}

ReaderResult ReadRv(WorkArea& ctx, const uint8_t* p, uint32_t n, bool) {
  switch (ctx.settings.prefix_width) {
    case 1:
      if (n < 1) return Incomplete();
      return Whole(n, uint32_t{p[0]} + 2);
    case 2:
      if (n < 2) return Incomplete();
      return Whole(n, Le16(p) + 4);
    default:
      return Damaged(0);  // no header told the width
  }
}

ReaderResult ReadMv(WorkArea&, const uint8_t* p, uint32_t n, bool) {
  if (n < 2) return Incomplete();
  const uint32_t length = Be16(p);
  if (length < 2) return Damaged(0);
  return Whole(n, length);
}

ReaderResult ReadCvs(WorkArea& ctx, const uint8_t* p, uint32_t n, bool) {
  uint32_t length = 0;
  switch (ctx.settings.prefix_width) {
    case 2:
      if (n < 2) return Incomplete();
      length = (Be16(p) & 0x0FFF) + 2;
      break;
    case 4:
      if (n < 4) return Incomplete();
      length = Be16(p + 2) + 4;
      break;
    default:
      return Damaged(0);
  }
  // Records occupy whole 4-byte units.
  length = (length + 3) & ~uint32_t{3};
  return Whole(n, length);
}

ReaderResult ReadC2i(WorkArea&, const uint8_t* p, uint32_t n, bool) {
  if (n < 2) return Incomplete();
  const uint32_t length = Le16(p);
  if (length == 2) return EndMark(0);  // a record of its length word alone ends the file
  if (length < 2) return Damaged(0);
  return Whole(n, length);
}

}  // namespace engine::formats
