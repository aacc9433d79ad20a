// Fuzz target for the record readers: the first bytes choose a format and its parameters (the
// fixed length, GP/LGP sequences, prefix width, format bytes, merge mode, end of file), the
// rest is the input. Splitting it must never read outside the bytes given, never return a
// record beyond them or an empty step, and never decide differently on a shorter prefix; an
// unterminated last text line must complete into one record or none.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/input/record_reader.h"
#include "engine/state/work_area.h"

namespace {

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "record reader invariant broken: %s\n", what);
  __builtin_trap();
}

constexpr size_t kParameterBytes = 12;

void Configure(engine::SortSettings& s, const uint8_t* k) {
  s.file_type = static_cast<engine::FileType>(k[0] % engine::kFileTypeCount);
  s.record_length = static_cast<uint16_t>(k[1] | (k[2] << 8));
  // Short sequences from a small alphabet, so that they are met in the data.
  static constexpr uint8_t kAlphabet[] = {'\n', '\r', 26, 0, 'a', 252};
  s.terminator_count = static_cast<uint16_t>(k[3] % 4);
  s.eof_count = static_cast<uint16_t>(k[4] % 4);
  for (int i = 0; i < 3; ++i) {
    s.terminator[i] = kAlphabet[(k[5] >> (2 * i)) % 6];
    s.eof_bytes[i] = kAlphabet[(k[6] >> (2 * i)) % 6];
  }
  static constexpr uint8_t kWidths[] = {0, 1, 2, 4};
  s.prefix_width = kWidths[k[7] % 4];
  s.lus_format = (k[8] & 1) != 0 ? 253 : k[8];
  static constexpr uint8_t kRipFormats[] = {'S', 'D', 'F', 0};
  s.rip_format = kRipFormats[k[9] % 4];
  s.eof_char = (k[10] & 1) != 0 ? 26 : k[10];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kParameterBytes) return 0;
  static engine::WorkArea ctx;
  ctx.Reset(nullptr, nullptr);
  Configure(ctx.settings, data);
  const bool merge_mode = (data[11] & 1) != 0;
  const bool at_file_end = (data[11] & 2) != 0;
  const uint32_t n = static_cast<uint32_t>(size - kParameterBytes);
  // A block of exactly the input's size: a read past it is caught by the sanitizer.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[n]);
  std::memcpy(bytes.get(), data + kParameterBytes, n);

  uint32_t at = 0;
  for (uint32_t step = 0; step < 100000; ++step) {
    const uint8_t* p = bytes.get() + at;
    const uint32_t rest = n - at;
    ctx.input.at_file_end = at_file_end;
    const engine::InputState before = ctx.input;
    const engine::ReaderResult r = engine::ReadRecord(ctx, p, rest, merge_mode);

    // A shorter prefix decides the same way, or cannot decide yet (the end of the file lets
    // LGP and FTX decide on less, so the prefixes are compared without it).
    if (!at_file_end && rest > 0) {
      const uint32_t k = static_cast<uint32_t>((uint64_t{step} * 7919 + rest / 2) % rest);
      std::unique_ptr<uint8_t[]> prefix(new uint8_t[k]);
      std::memcpy(prefix.get(), p, k);
      const engine::InputState after = ctx.input;
      ctx.input = before;
      const engine::ReaderResult part = engine::ReadRecord(ctx, prefix.get(), k, merge_mode);
      ctx.input = after;
      if (part.outcome != engine::ReadOutcome::kIncomplete) {
        Check(part.outcome == r.outcome && part.skip == r.skip && part.length == r.length,
              "a prefix decided otherwise");
      }
    }

    if (r.outcome == engine::ReadOutcome::kRecord) {
      Check(r.length > 0, "an empty record");
      Check(uint64_t{r.skip} + r.length <= rest, "a record beyond the bytes given");
      at += r.skip + r.length;
      continue;
    }
    if (r.outcome == engine::ReadOutcome::kEndMark) {
      Check(r.skip <= rest, "an end mark beyond the bytes given");
      Check(r.length <= r.skip, "an unfinished line behind its end mark");
    }
    // The tail at the end of the file: completed as a last line, it is one record of all its
    // bytes, or none. (Before the end a tail may wait for more bytes of an end sequence,
    // which the completion knows nothing of.)
    if (!at_file_end) break;
    const uint32_t tail = r.outcome == engine::ReadOutcome::kEndMark ? r.length : rest;
    uint8_t completion[16];
    const uint16_t added = engine::CompleteLastLine(ctx, p, tail, completion);
    Check(added <= 16, "a completion longer than a terminator");
    if (added > 0) {
      std::unique_ptr<uint8_t[]> line(new uint8_t[tail + added]);
      std::memcpy(line.get(), p, tail);
      std::memcpy(line.get() + tail, completion, added);
      ctx.input.at_file_end = false;
      const engine::ReaderResult last = engine::ReadRecord(ctx, line.get(), tail + added, false);
      if (last.outcome == engine::ReadOutcome::kRecord) {
        Check(uint64_t{last.skip} + last.length == tail + added, "a completed line split");
      }
    }
    break;
  }
  return 0;
}
