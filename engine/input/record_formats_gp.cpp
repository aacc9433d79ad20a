// GP and LGP: records delimited by the terminator sequence of FILETYPE, the input ended by its
// end-of-file sequence. A GP record ends with its terminator; an LGP record begins with it and
// runs to the next one (the last one to the end of the file).
#include <cstring>

#include "engine/input/record_formats.h"

namespace engine::formats {
namespace {

// The first `byte` in [from, end), or end.
const uint8_t* Find(const uint8_t* from, const uint8_t* end, uint8_t byte) {
  const void* hit = std::memchr(from, byte, static_cast<size_t>(end - from));
  return hit != nullptr ? static_cast<const uint8_t*>(hit) : end;
}

// One-byte terminator and at most a one-byte end sequence (FILETYPE(GP,(10),(26))): the
// record ends at the first terminator byte unless an end byte comes before it.
ReaderResult ReadGpSingle(WorkArea& ctx, const uint8_t* p, uint32_t n) {
  const SortSettings& s = ctx.settings;
  const uint8_t* const end = p + n;
  const uint8_t* term = Find(p, end, s.terminator[0]);
  if (s.eof_count == 1) {
    if (const uint8_t* z = Find(p, term, s.eof_bytes[0]); z != term) {
      ctx.input.had_end_mark = true;
      const auto at = static_cast<uint32_t>(z - p);
      return EndMark(at, at);
    }
  }
  if (term == end) return Incomplete();
  return Record(0, static_cast<uint32_t>(term - p) + 1);
}

}  // namespace

ReaderResult ReadGp(WorkArea& ctx, const uint8_t* p, uint32_t n, bool) {
  const SortSettings& s = ctx.settings;
  const uint8_t* term = s.terminator.data();
  const uint8_t* eof = s.eof_bytes.data();
  const uint32_t t = s.terminator_count;
  const uint32_t e = s.eof_count;
  if (t == 1 && e <= 1) return ReadGpSingle(ctx, p, n);
  const int term_first = t > 0 ? term[0] : -1;
  const int eof_first = e > 0 ? eof[0] : -1;
  for (uint32_t i = 0; i < n; ++i) {
    const int c = p[i];
    if (c != term_first && c != eof_first) continue;
    // Where both could start, the terminator wins; one that is only partly there cannot be
    // decided yet.
    switch (MatchAt(p + i, n - i, term, t)) {
      case Match::kFull:
        return Record(0, i + t);
      case Match::kPartial:
        return Incomplete();
      case Match::kNo:
        break;
    }
    switch (MatchAt(p + i, n - i, eof, e)) {
      case Match::kFull:
        ctx.input.had_end_mark = true;
        return EndMark(i, i);
      case Match::kPartial:
        // At the end of the input an end sequence that is only partly there is data.
        if (!ctx.input.at_file_end) return Incomplete();
        break;
      case Match::kNo:
        break;
    }
  }
  return Incomplete();
}

ReaderResult ReadLgp(WorkArea& ctx, const uint8_t* p, uint32_t n, bool) {
  const SortSettings& s = ctx.settings;
  const uint8_t* term = s.terminator.data();
  const uint8_t* eof = s.eof_bytes.data();
  const uint32_t t = s.terminator_count;
  const uint32_t e = s.eof_count;
  // At the end of the input a sequence that is only partly there is data.
  const bool at_end = ctx.input.at_file_end;
  if (n == 0) return Incomplete();

  // An end-of-file sequence where a record would begin ends the input; the record in front of
  // it was already ended there.
  // The terminator wins, so one that is only partly there must be decided first.
  const Match term_at_start = MatchAt(p, n, term, t);
  if (term_at_start == Match::kPartial && !at_end) return Incomplete();
  if (term_at_start != Match::kFull) {
    const Match eof_at_start = MatchAt(p, n, eof, e);
    if (eof_at_start == Match::kFull) {
      ctx.input.had_end_mark = true;
      return EndMark(0);
    }
    if (eof_at_start == Match::kPartial && !at_end) return Incomplete();
  }
  if (n <= t) return at_end ? Record(0, n) : Incomplete();

  // The record's own leading terminator is passed over; the next terminator begins the next
  // record, and an end-of-file sequence ends this one.
  const int term_first = t > 0 ? term[0] : -1;
  const int eof_first = e > 0 ? eof[0] : -1;
  for (uint32_t i = t; i < n; ++i) {
    if (p[i] != term_first && p[i] != eof_first) continue;
    const Match m = MatchAt(p + i, n - i, term, t);
    if (m == Match::kFull) return Record(0, i);
    if (m == Match::kPartial && !at_end) return Incomplete();
    const Match end = MatchAt(p + i, n - i, eof, e);
    if (end == Match::kFull) {
      ctx.input.had_end_mark = true;
      return Record(0, i);
    }
    if (end == Match::kPartial && !at_end) return Incomplete();
  }
  return at_end ? Record(0, n) : Incomplete();
}

}  // namespace engine::formats
