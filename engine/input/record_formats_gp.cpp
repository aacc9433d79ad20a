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
// record ends at the first terminator byte unless an end byte comes before it. One scan stops
// at whichever comes first; where the two are the same byte, the terminator wins.
ReaderResult ReadGpSingle(WorkArea& ctx, const uint8_t* p, uint32_t n) {
  const SortSettings& s = ctx.settings;
  const uint8_t* const end = p + n;
  const uint8_t t = s.terminator[0];
  const uint8_t* hit =
      s.eof_count == 1 ? FindEither(p, p, end, t, s.eof_bytes[0]) : Find(p, end, t);
  if (hit == end) return Incomplete();
  if (*hit != t) {
    ctx.input.had_end_mark = true;
    const auto at = static_cast<uint32_t>(hit - p);
    return EndMark(at, at);
  }
  return Record(0, static_cast<uint32_t>(hit - p) + 1);
}

// The terminator and the end-of-file sequence of FILETYPE(GP|LGP,...) as the scans look for
// them: a scan stops only at a byte that may start one of the two.
struct Sequences {
  explicit Sequences(const SortSettings& s)
      : term(s.terminator.data()),
        eof(s.eof_bytes.data()),
        t(s.terminator_count),
        e(s.eof_count),
        term_first(t > 0 ? term[0] : -1),
        eof_first(e > 0 ? eof[0] : -1) {}

  // The offset of the first byte at or after `i` that may start one of the two, or n.
  uint32_t NextStart(const uint8_t* p, uint32_t i, uint32_t n) const {
    if (term_first < 0 && eof_first < 0) return n;
    const auto a = static_cast<uint8_t>(term_first >= 0 ? term_first : eof_first);
    const auto b = static_cast<uint8_t>(eof_first >= 0 ? eof_first : term_first);
    return static_cast<uint32_t>(FindEither(p, p + i, p + n, a, b) - p);
  }
  Match Terminator(const uint8_t* p, uint32_t n) const { return MatchAt(p, n, term, t); }
  Match EndOfFile(const uint8_t* p, uint32_t n) const { return MatchAt(p, n, eof, e); }

  const uint8_t* term;
  const uint8_t* eof;
  uint32_t t;      // bytes of the terminator
  uint32_t e;      // bytes of the end-of-file sequence
  int term_first;  // their first bytes; -1 for an empty sequence, which no byte starts
  int eof_first;
};

}  // namespace

ReaderResult ReadGp(WorkArea& ctx, const uint8_t* p, uint32_t n, bool) {
  const Sequences seq(ctx.settings);
  if (seq.t == 1 && seq.e <= 1) return ReadGpSingle(ctx, p, n);
  for (uint32_t i = seq.NextStart(p, 0, n); i < n; i = seq.NextStart(p, i + 1, n)) {
    // Where both could start, the terminator wins; one that is only partly there cannot be
    // decided yet.
    switch (seq.Terminator(p + i, n - i)) {
      case Match::kFull:
        return Record(0, i + seq.t);
      case Match::kPartial:
        return Incomplete();
      case Match::kNo:
        break;
    }
    switch (seq.EndOfFile(p + i, n - i)) {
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
  const Sequences seq(ctx.settings);
  // At the end of the input a sequence that is only partly there is data.
  const bool at_end = ctx.input.at_file_end;
  if (n == 0) return Incomplete();

  // An end-of-file sequence where a record would begin ends the input; the record in front of
  // it was already ended there.
  // The terminator wins, so one that is only partly there must be decided first.
  const Match term_at_start = seq.Terminator(p, n);
  if (term_at_start == Match::kPartial && !at_end) return Incomplete();
  if (term_at_start != Match::kFull) {
    const Match eof_at_start = seq.EndOfFile(p, n);
    if (eof_at_start == Match::kFull) {
      ctx.input.had_end_mark = true;
      return EndMark(0);
    }
    if (eof_at_start == Match::kPartial && !at_end) return Incomplete();
  }
  if (n <= seq.t) return at_end ? Record(0, n) : Incomplete();

  // The record's own leading terminator is passed over; the next terminator begins the next
  // record, and an end-of-file sequence ends this one.
  for (uint32_t i = seq.NextStart(p, seq.t, n); i < n; i = seq.NextStart(p, i + 1, n)) {
    const Match m = seq.Terminator(p + i, n - i);
    if (m == Match::kFull) return Record(0, i);
    if (m == Match::kPartial && !at_end) return Incomplete();
    const Match end = seq.EndOfFile(p + i, n - i);
    if (end == Match::kFull) {
      ctx.input.had_end_mark = true;
      return Record(0, i);
    }
    if (end == Match::kPartial && !at_end) return Incomplete();
  }
  return at_end ? Record(0, n) : Incomplete();
}

}  // namespace engine::formats
