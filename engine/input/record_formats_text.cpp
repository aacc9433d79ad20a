// The text formats: TXT and TAB (lines that end in CR LF, byte 26 ends the file), PCB (the
// same, with zero bytes in front of a line passed over) and FTX (fixed-length lines, each of
// which must end in CR LF).
#include <cstring>

#include "engine/input/record_formats.h"

namespace engine::formats {
namespace {

constexpr uint8_t kCr = '\r';
constexpr uint8_t kLf = '\n';

// The line that starts at p[start]: it ends after the first CR that an LF follows. A CR at the
// very end cannot be decided yet; a byte 26 before the pair ends the input, and the bytes in
// front of it are an unfinished last line. One scan stops at whichever of CR and 26 comes
// first.
ReaderResult ScanLine(WorkArea& ctx, const uint8_t* p, uint32_t n, uint32_t start) {
  const uint8_t* const end = p + n;
  const uint8_t* from = p + start;
  for (;;) {
    const uint8_t* hit = FindEither(p, from, end, kCr, kEndOfFileMark);
    if (hit == end) return Incomplete();
    if (*hit == kEndOfFileMark) {
      ctx.input.had_end_mark = true;
      const auto at = static_cast<uint32_t>(hit - p);
      return EndMark(at, at);
    }
    if (end - hit < 2) return Incomplete();
    if (hit[1] == kLf) return Record(start, static_cast<uint32_t>(hit + 2 - p) - start);
    from = hit + 1;
  }
}

}  // namespace

ReaderResult ReadTxt(WorkArea& ctx, const uint8_t* p, uint32_t n, bool) {
  return ScanLine(ctx, p, n, 0);
}

ReaderResult ReadPcb(WorkArea& ctx, const uint8_t* p, uint32_t n, bool) {
  uint32_t start = 0;
  while (start < n && p[start] == 0) ++start;
  if (start == n) return Incomplete();
  return ScanLine(ctx, p, n, start);
}

ReaderResult ReadFtx(WorkArea& ctx, const uint8_t* p, uint32_t n, bool) {
  const uint32_t length = ctx.settings.record_length;
  if (length < 2) return Damaged(0);
  // A short last record is no FTX record: the caller reports it.
  if (n < length) return ctx.input.at_file_end ? EndMark(0) : Incomplete();
  if (p[length - 2] != kCr || p[length - 1] != kLf) return EndMark(0);
  return Record(0, length);
}

}  // namespace engine::formats
