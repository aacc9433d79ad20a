// The header checks: run once per call before any record is read, each takes its format's
// parameters from the header of the first input file (record length, header length, prefix
// width, format byte) and says whether the header is skipped and retained. The same header
// length is then skipped in every input file of the list.
#include <cstring>

#include "engine/input/input_files.h"
#include "engine/input/record_formats.h"
#include "platform/machine.h"

namespace engine::formats {
namespace {

// The header of `length` bytes is passed over in every input; `retained` keeps the first
// input's copy for the output.
void SkipHeader(SortSettings& s, uint32_t length, bool retained) {
  s.header_length = length;
  s.header_skip = true;
  s.header_retained = retained;
}

// Reads the first `count` bytes of the first input; a file shorter than that has no sound
// header (216).
bool ReadHeaderFields(WorkArea& ctx, uint32_t count, const uint8_t** fields) {
  const std::span<uint8_t> buffer = HeaderBuffer(ctx);
  uint32_t got = 0;
  if (!ReadFirstInputBytes(ctx, 0, buffer.data(), count, &got, true)) return false;
  *fields = buffer.data();
  return true;
}

}  // namespace

bool CheckCrHeader(WorkArea& ctx) {
  const uint8_t* h = nullptr;
  if (!ReadHeaderFields(ctx, 6, &h)) return false;
  SortSettings& s = ctx.settings;
  // A record length of 0 would make records that never advance.
  if (Be16(h) == 0) return Fail(ctx, Status::kInputRead);
  s.record_length = static_cast<uint16_t>(Be16(h));
  // The header's record count is the limit of the reading.
  s.record_limit = Le16(h + 4);
  SkipHeader(s, 6, true);
  return true;
}

bool CheckDbiHeader(WorkArea& ctx) {
  const uint8_t* h = nullptr;
  if (!ReadHeaderFields(ctx, 8, &h)) return false;
  if (Le16(h + 6) == 0) return Fail(ctx, Status::kInputRead);
  ctx.settings.record_length = static_cast<uint16_t>(Le16(h + 6));
  SkipHeader(ctx.settings, 521, true);
  return true;
}

bool CheckDb3Header(WorkArea& ctx) {
  const uint8_t* h = nullptr;
  if (!ReadHeaderFields(ctx, 12, &h)) return false;
  if (Le16(h + 10) == 0) return Fail(ctx, Status::kInputRead);
  ctx.settings.record_length = static_cast<uint16_t>(Le16(h + 10));
  SkipHeader(ctx.settings, Le16(h + 8), true);
  return true;
}

bool CheckFusHeader(WorkArea& ctx) {
  SkipHeader(ctx.settings, 1, true);
  return true;
}

bool CheckRvHeader(WorkArea& ctx) {
  const uint8_t* h = nullptr;
  if (!ReadHeaderFields(ctx, 4, &h)) return false;
  ctx.settings.prefix_width = Le16(h + 2) <= 255 ? 1 : 2;
  SkipHeader(ctx.settings, 4, true);
  return true;
}

bool CheckLusHeader(WorkArea& ctx) {
  const uint8_t* h = nullptr;
  if (!ReadHeaderFields(ctx, 1, &h)) return false;
  ctx.settings.lus_format = h[0];
  SkipHeader(ctx.settings, 1, true);
  return true;
}

bool CheckC2iHeader(WorkArea& ctx) {
  const uint8_t* h = nullptr;
  if (!ReadHeaderFields(ctx, 6, &h)) return false;
  SkipHeader(ctx.settings, uint32_t{h[5]} + 4, false);
  return true;
}

bool CheckCvsHeader(WorkArea& ctx) {
  const uint8_t* h = nullptr;
  if (!ReadHeaderFields(ctx, 58, &h)) return false;
  ctx.settings.prefix_width = Be16(h + 56) <= 4095 ? 2 : 4;
  SkipHeader(ctx.settings, 128, true);
  return true;
}

bool CheckMi2Header(WorkArea& ctx) {
  const uint8_t* h = nullptr;
  if (!ReadHeaderFields(ctx, 10, &h)) return false;
  // The record is its length word and the length it gives; no 16-bit length holds more.
  const uint32_t length = Be16(h + 4) + 2;
  if (length > 0xFFFF) return Fail(ctx, Status::kInputRead);
  ctx.settings.record_length = static_cast<uint16_t>(length);
  SkipHeader(ctx.settings, Be16(h + 8), false);
  return true;
}

bool CheckRipHeader(WorkArea& ctx) {
  const uint8_t* h = nullptr;
  if (!ReadHeaderFields(ctx, 509, &h)) return false;
  SortSettings& s = ctx.settings;
  s.rip_format = h[508];
  if (s.rip_format == 'S') {
    s.prefix_width = 2;
  } else {
    // Fixed records must fit a block: a length of 0, or one longer than a block holds, is no
    // sound header.
    const uint32_t length = Le16(h + 46);
    if (length == 0 || RipBlockStart(s.rip_format) + length > kRipBlock) {
      return Fail(ctx, Status::kInputRead);
    }
    s.prefix_width = 0;
    s.record_length = static_cast<uint16_t>(length);
  }
  SkipHeader(s, 512, false);
  return true;
}

bool CheckLgpHeader(WorkArea& ctx) {
  // The header is everything in front of the first terminator of the first input (all of it
  // when there is none). It is searched piece by piece; the last t - 1 bytes of a piece are
  // kept in front of the next, so that a terminator across two pieces is found.
  const SortSettings& s = ctx.settings;
  const uint32_t t = s.terminator_count;
  uint16_t handle = 0;
  if (!OpenFirstInputForHeader(ctx, &handle)) return false;
  const std::span<uint8_t> buffer = HeaderBuffer(ctx);
  uint32_t kept = 0;    // bytes carried over at the buffer's start
  uint32_t passed = 0;  // file bytes in front of the buffer's start
  uint32_t header = 0;
  bool found = t == 0;
  while (!found) {
    uint32_t got = 0;
    const uint32_t room = static_cast<uint32_t>(buffer.size()) - kept;
    if (ReadWithRetry(ctx, handle, buffer.data() + kept, room, &got) != platform::DosError::kNone) {
      (void)ctx.machine->dos().Close(handle);
      return Fail(ctx, Status::kInputRead);
    }
    const uint32_t n = kept + got;
    for (uint32_t i = 0; i + t <= n; ++i) {
      if (MatchAt(buffer.data() + i, n - i, s.terminator.data(), t) == Match::kFull) {
        header = passed + i;
        found = true;
        break;
      }
    }
    if (found) break;
    if (got < room) {
      header = passed + n;  // no terminator in the whole file
      break;
    }
    kept = n < t - 1 ? n : t - 1;
    std::memmove(buffer.data(), buffer.data() + n - kept, kept);
    passed += n - kept;
  }
  if (!CloseHeaderInput(ctx, handle)) return false;
  SkipHeader(ctx.settings, header, true);
  return true;
}

bool CheckFtxHeader(WorkArea& ctx) {
  // The record length is measured: the first line of the first buffer-full, CR LF included.
  const std::span<uint8_t> buffer = HeaderBuffer(ctx);
  uint32_t got = 0;
  if (!ReadFirstInputBytes(ctx, 0, buffer.data(), static_cast<uint32_t>(buffer.size()), &got,
                           false)) {
    return false;
  }
  for (uint32_t i = 0; i + 1 < got; ++i) {
    if (buffer[i] == '\r' && buffer[i + 1] == '\n') {
      if (i + 2 > 0xFFFF) break;
      ctx.settings.record_length = static_cast<uint16_t>(i + 2);
      return true;
    }
  }
  return Fail(ctx, Status::kFtxNoCrLf);
}

}  // namespace engine::formats
