// The record formats inside engine/input: one RecordReader per format and one HeaderCheck per
// format that has a header, each family in a source of its own, put behind the tables indexed
// by the FileType in record_formats.cpp. Also the small helpers every reader shares.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/input/record_reader.h"
#include "engine/state/work_area.h"

namespace engine::formats {

// A reader finds the next record in `n` bytes at p; it never reads p[n] or beyond.
using RecordReaderFn = ReaderResult (*)(WorkArea& ctx, const uint8_t* p, uint32_t n,
                                        bool merge_mode);
// A header check reads the first input's header and sets the format's settings.
using HeaderCheckFn = bool (*)(WorkArea& ctx);

// --- results ---
inline ReaderResult Incomplete() { return {ReadOutcome::kIncomplete, false, 0, 0}; }
// A record of `length` bytes after `skip` bytes that belong to no record. A length that does
// not fit the 16-bit record length is no sound record.
inline ReaderResult Record(uint32_t skip, uint32_t length) {
  if (length == 0 || length > 0xFFFF) return {ReadOutcome::kEndMark, true, 0, skip};
  return {ReadOutcome::kRecord, false, static_cast<uint16_t>(length), skip};
}
// The input ends at offset `at`; the `unfinished` bytes in front of it are an incomplete line.
inline ReaderResult EndMark(uint32_t at, uint32_t unfinished = 0) {
  return {ReadOutcome::kEndMark, false, static_cast<uint16_t>(unfinished > 0xFFFF ? 0 : unfinished),
          at};
}
// The bytes at `at` are no sound record (a length shorter than its own prefix, a record
// longer than a record can be): the input ends there.
inline ReaderResult Damaged(uint32_t at) { return {ReadOutcome::kEndMark, true, 0, at}; }

// --- byte order ---
inline uint32_t Le16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
inline uint32_t Be16(const uint8_t* p) { return uint32_t{p[0]} << 8 | uint32_t{p[1]}; }

// How a byte sequence stands at the start of the bytes [p, p + n).
enum class Match : uint8_t { kNo, kPartial, kFull };
// kFull: all `count` bytes of seq are there; kPartial: the bytes present agree with its start
// but some are missing; kNo otherwise (also for an empty sequence).
inline Match MatchAt(const uint8_t* p, uint32_t n, const uint8_t* seq, uint32_t count) {
  if (count == 0) return Match::kNo;
  const uint32_t present = n < count ? n : count;
  for (uint32_t i = 0; i < present; ++i) {
    if (p[i] != seq[i]) return Match::kNo;
  }
  return present == count ? Match::kFull : Match::kPartial;
}

// --- scanning ---
// The first byte in [from, end) that is a or b, or end, found in one pass over the bytes. Only
// bytes in [lowest, end) are ever loaded, where lowest <= from is the start of the bytes the
// reader was given: near the end a block that starts before `from` is read again rather than
// reading past `end`.
inline const uint8_t* FindEither(const uint8_t* lowest, const uint8_t* from, const uint8_t* end,
                                 uint8_t a, uint8_t b) {
#if defined(__SSE2__)
  constexpr ptrdiff_t kBlock = 16;
  const __m128i va = _mm_set1_epi8(static_cast<char>(a));
  const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
  const auto hits = [&](const uint8_t* at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb))));
  };
  for (; end - from >= kBlock; from += kBlock) {
    if (const uint32_t m = hits(from); m != 0) return from + __builtin_ctz(m);
  }
  if (from == end) return end;
  if (end - lowest >= kBlock) {
    // The last block ends at `end`; the bytes in front of `from` were looked at already.
    const uint8_t* const last = end - kBlock;
    const uint32_t m = hits(last) >> (from - last);
    return m != 0 ? from + __builtin_ctz(m) : end;
  }
#endif
  for (; from != end; ++from) {
    if (*from == a || *from == b) return from;
  }
  return end;
}

// --- readers (record_formats_text.cpp) ---
ReaderResult ReadTxt(WorkArea& ctx, const uint8_t* p, uint32_t n, bool merge_mode);  // TXT, TAB
ReaderResult ReadPcb(WorkArea& ctx, const uint8_t* p, uint32_t n, bool merge_mode);
ReaderResult ReadFtx(WorkArea& ctx, const uint8_t* p, uint32_t n, bool merge_mode);
// --- (record_formats_gp.cpp) ---
ReaderResult ReadGp(WorkArea& ctx, const uint8_t* p, uint32_t n, bool merge_mode);
ReaderResult ReadLgp(WorkArea& ctx, const uint8_t* p, uint32_t n, bool merge_mode);
// --- (record_formats_fixed.cpp) ---
ReaderResult ReadFixed(WorkArea& ctx, const uint8_t* p, uint32_t n, bool merge_mode);  // FIX, CR
ReaderResult ReadFixedEof(WorkArea& ctx, const uint8_t* p, uint32_t n,
                          bool merge_mode);  // FE, DBI, DB3
ReaderResult ReadMi2(WorkArea& ctx, const uint8_t* p, uint32_t n, bool merge_mode);
// --- (record_formats_prefixed.cpp) ---
ReaderResult ReadRus(WorkArea& ctx, const uint8_t* p, uint32_t n, bool merge_mode);
ReaderResult ReadCs(WorkArea& ctx, const uint8_t* p, uint32_t n, bool merge_mode);
ReaderResult ReadMs(WorkArea& ctx, const uint8_t* p, uint32_t n, bool merge_mode);
ReaderResult ReadRv(WorkArea& ctx, const uint8_t* p, uint32_t n, bool merge_mode);
ReaderResult ReadMv(WorkArea& ctx, const uint8_t* p, uint32_t n, bool merge_mode);
ReaderResult ReadCvs(WorkArea& ctx, const uint8_t* p, uint32_t n, bool merge_mode);
ReaderResult ReadC2i(WorkArea& ctx, const uint8_t* p, uint32_t n, bool merge_mode);  // C2I, CI
// --- (record_formats_fus.cpp, record_formats_lus.cpp, record_formats_rip.cpp) ---
ReaderResult ReadFus(WorkArea& ctx, const uint8_t* p, uint32_t n, bool merge_mode);
ReaderResult ReadLus(WorkArea& ctx, const uint8_t* p, uint32_t n, bool merge_mode);
ReaderResult ReadRip(WorkArea& ctx, const uint8_t* p, uint32_t n, bool merge_mode);

// --- header checks (header_checks.cpp) ---
bool CheckCrHeader(WorkArea& ctx);
bool CheckDbiHeader(WorkArea& ctx);
bool CheckDb3Header(WorkArea& ctx);
bool CheckFusHeader(WorkArea& ctx);
bool CheckRvHeader(WorkArea& ctx);
bool CheckLusHeader(WorkArea& ctx);
bool CheckC2iHeader(WorkArea& ctx);
bool CheckCvsHeader(WorkArea& ctx);
bool CheckMi2Header(WorkArea& ctx);
bool CheckRipHeader(WorkArea& ctx);
bool CheckLgpHeader(WorkArea& ctx);
bool CheckFtxHeader(WorkArea& ctx);

// Bytes a fixed RIP record may use of a 512-byte block (all of it with format byte 'D').
inline constexpr uint32_t kRipBlock = 512;
inline uint32_t RipBlockStart(uint8_t rip_format) { return rip_format == 'D' ? 0 : 4; }

}  // namespace engine::formats
