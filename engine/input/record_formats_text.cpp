// The text formats: TXT and TAB (lines that end in CR LF, byte 26 ends the file), PCB (the
// same, with zero bytes in front of a line passed over) and FTX (fixed-length lines, each of
// which must end in CR LF).
#include "engine/input/record_formats.h"

namespace engine::formats {
namespace {

constexpr uint8_t kCr = '\r';
constexpr uint8_t kLf = '\n';
constexpr uint8_t kCtrlZ = 26;

// The line that starts at p[start]: it ends after the first CR that an LF follows. A CR at the
// very end cannot be decided yet; a byte 26 before the pair ends the input, and the bytes in
// front of it are an unfinished last line.
ReaderResult ScanLine(WorkArea& ctx, const uint8_t* p, uint32_t n, uint32_t start) {
  for (uint32_t i = start; i < n; ++i) {
    const uint8_t c = p[i];
    if (c > kCtrlZ) continue;
    if (c == kCr) {
      if (i + 1 == n) return Incomplete();
      if (p[i + 1] == kLf) return Record(start, i + 2 - start);
    } else if (c == kCtrlZ) {
      ctx.input.had_end_mark = true;
      return EndMark(i, i);
    }
  }
  return Incomplete();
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
