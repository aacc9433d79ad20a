// The record formats inside engine/input: one RecordReader per format and one HeaderCheck per
// format that has a header, each family in a source of its own, put behind the tables indexed
// by the FileType in record_formats.cpp. Also the small helpers every reader shares.
#pragma once

#include <cstdint>

#include "engine/input/record_reader.h"
#include "engine/state/work_area.h"

namespace engine::formats {

// A reader finds the next record in `n` bytes at p; it never reads p[n] or beyond.
using RecordReaderFn = ReaderResult (*)(WorkArea& ctx, const uint8_t* p, uint32_t n,
                                        bool merge_mode);
// A header check reads the first input's header and sets the format's settings.
using HeaderCheckFn = bool (*)(WorkArea& ctx);

// --- results ---
inline ReaderResult Incomplete() { return {ReadOutcome::kIncomplete, 0, 0, false}; }
// A record of `length` bytes after `skip` bytes that belong to no record. A length that does
// not fit the 16-bit record length is no sound record.
inline ReaderResult Record(uint32_t skip, uint32_t length) {
  if (length == 0 || length > 0xFFFF) return {ReadOutcome::kEndMark, skip, 0, true};
  return {ReadOutcome::kRecord, skip, static_cast<uint16_t>(length), false};
}
// The input ends at offset `at`; the `unfinished` bytes in front of it are an incomplete line.
inline ReaderResult EndMark(uint32_t at, uint32_t unfinished = 0) {
  return {ReadOutcome::kEndMark, at, static_cast<uint16_t>(unfinished > 0xFFFF ? 0 : unfinished),
          false};
}
// The bytes at `at` are no sound record (a length shorter than its own prefix, a record
// longer than a record can be): the input ends there.
inline ReaderResult Damaged(uint32_t at) { return {ReadOutcome::kEndMark, at, 0, true}; }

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
