// Merge passes: the runs of a sort (in between into the "X" file, at the end into the output)
// and the presorted files of a merge job. Each input is read in large buffers cut from the
// memory above the record table, and its current record is used where it lies; the merge
// order keeps the inputs sorted by their current records, so each record written costs one
// binary search. Records equal by the keys are taken from the lower input first, which keeps
// a sort through work files in input order.
//
// Work-file layout, one entry per record in key order, without header or end mark:
//   [RRN, 4 bytes LE, when record numbers are needed] [RBA, 4 bytes LE, when byte addresses
//   are needed] [the record's stored bytes, terminator included]
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/merge/merge.h"
#include "engine/merge/merge_internal.h"

#include "engine/input/field_locate.h"
#include "engine/input/input.h"
#include "engine/output/output.h"
#include "engine/services/services.h"
#include "engine/sort/compare.h"
#include "engine/sort/text_key.h"
#include "platform/machine.h"

namespace engine {

namespace {

namespace DosError = platform::DosError;

// Progress is shown again whenever the records written reach a multiple of this.
constexpr uint32_t kProgressStep = 256;

uint32_t Little32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void ShowProgress(WorkArea& ctx) {
  const MergeState& m = ctx.merge;
  if (m.kind == MergeKind::kIntermediate) {
    ShowPhase(ctx, "INT-MERGE" + std::to_string(ctx.frame.intermediate_merges));
  } else {
    ctx.frame.show_written = true;
    ShowPhase(ctx, "MERGING...");
  }
}

// --- reading a merge input ---

// A run is read back to the length the engine wrote it to (FrameState::bytes_written): a
// run that ends sooner (a read that came short, a file cut by something else) or goes on
// behind it has lost or gained bytes on the disk, and is a read error, not the end of the
// run: its records would be lost, or others made up, without a word.
bool RunReadsAsWritten(const WorkArea& ctx, const MergeInput& in, bool last_buffer) {
  const uint64_t written = ctx.frame.bytes_written[&in - ctx.merge.inputs.data()];
  return last_buffer ? in.position == written : in.position <= written;
}

// Reads the next buffer-full from the file's current position; the current record is none.
bool FillBuffer(WorkArea& ctx, MergeInput& in) {
  uint32_t got = 0;
  if (!ReadMergeInput(ctx, in.handle, in.buffer, in.size, &got)) return false;
  in.position += got;
  // The files of a merge job's input list follow the usual rule: a short read is their end.
  if (ctx.merge.kind != MergeKind::kJob && !RunReadsAsWritten(ctx, in, got < in.size)) {
    return Fail(ctx, Status::kMergeRead);
  }
  in.fill = got;
  in.last_buffer = got < in.size;
  ++in.reads;
  ++ctx.merge.reads;
  in.offset = ctx.merge.prefix;
  in.length = 0;
  return true;
}

// The record that starts at the current offset is not whole in the buffer: the file is put
// back to the start of its prefix and the buffer filled again from there. A record that alone
// does not fit into the buffer is 246.
bool Refill(WorkArea& ctx, MergeInput& in) {
  const uint16_t p = ctx.merge.prefix;
  if (in.offset == p) return Fail(ctx, Status::kRecordLongerThanBuffer);
  const uint32_t keep = in.fill - (in.offset - p);  // bytes of the entry read already
  uint64_t position = 0;
  if (ctx.machine->dos().Seek(in.handle, -static_cast<int64_t>(keep), platform::SeekFrom::kCurrent,
                              &position) != DosError::kNone) {
    return Fail(ctx, Status::kInputSeekBack);
  }
  in.position = position;
  return FillBuffer(ctx, in);
}

// The ordered prefix of a located text key, inverted for a descending key.
template <uint32_t kWords>
void PrefixOf(FieldView f, const PreparedKey& key, const uint8_t* limit, uint64_t* out) {
  TextPrefixWords<kWords>(f.data, f.length, key.type == DataType::kAlp, key.order < 0, limit, out);
}

void TakeRecord(WorkArea& ctx, MergeState& m, MergeInput& in, uint32_t skip, uint16_t length) {
  in.offset += skip;
  in.record_length = length;
  in.length = uint32_t{length} + m.prefix;
  in.exhausted = false;
  if (m.kind == MergeKind::kJob) in.rrn = ++ctx.frame.records_read;
  const uint8_t* record = in.buffer + in.offset;
  for (uint16_t k = 0; k < m.cached_keys; ++k) {
    const PreparedKey& key = ctx.sort.keys[k];
    in.keys[k] = LocateField(ctx.settings, record, length, key.start, key.length);
  }
  if (m.text_key) {
    const PreparedKey* keys = ctx.sort.keys.data();
    const size_t i = static_cast<size_t>(&in - m.inputs.data());
    const FieldView key = in.keys[0];
    uint64_t* words = m.prefixes[i].data();
    // The buffer may be read to its end.
    const uint8_t* limit = in.buffer + in.size;
    PrefixOf<kMergeTextBytes / 8>(key, keys[0], limit, words);
    // The length behind the bytes: it decides between keys that end within them and are
    // equal as far as they go (zero bytes included); then the input number.
    const uint64_t length = std::min<uint64_t>(key.length, kMergeTextBytes + 1);
    words[kMergeTextBytes / 8] = (keys[0].order < 0 ? 0xFFFF - length : length) << 8 | i;
    m.whole_key[i] = key.length <= kMergeTextBytes && ctx.sort.key_count == 1;
    if (m.second_text) PrefixOf<1>(in.keys[1], keys[1], limit, &in.second_prefix);
  } else if (m.number_key) {
    const PreparedKey* keys = ctx.sort.keys.data();
    const size_t i = static_cast<size_t>(&in - m.inputs.data());
    m.numbers[i] = KeyNumberPrefix(keys[0], in.keys[0], m.number_prefixes[i].data());
    if (m.second_text) {
      PrefixOf<1>(in.keys[1], keys[1], in.buffer + in.size, &in.second_prefix);
      m.number_whole[i] = KeyNumberPrefixIsWhole(m.number_prefixes[i].data());
    }
  }
}

enum class LastLine : uint8_t { kTaken, kNone, kRefill };

// The input ends inside a line: the `unfinished` bytes at the current offset are its last
// line without (all of) its terminator. A text line is completed in the buffer with the rest of
// its terminator and taken as a record, as the reading phase does; when the buffer has no
// room for the added bytes the line is read again from the buffer's start.
LastLine TakeLastLine(WorkArea& ctx, MergeInput& in, uint32_t unfinished) {
  uint8_t completion[16];
  uint8_t* line = in.buffer + in.offset;
  const uint16_t added = CompleteLastLine(ctx, line, unfinished, completion);
  if (added == 0) return LastLine::kNone;
  if (in.offset + unfinished + added > in.size) return LastLine::kRefill;
  std::memcpy(line + unfinished, completion, added);
  const ReaderResult found = FindMergeRecord(ctx, line, unfinished + added, false);
  if (found.outcome != ReadOutcome::kRecord || found.skip + found.length != unfinished + added) {
    return LastLine::kNone;
  }
  in.spent = true;
  TakeRecord(ctx, ctx.merge, in, found.skip, found.length);
  return LastLine::kTaken;
}

// Moves the input to its next record, or marks it exhausted. False with the status set.
bool NextRecord(WorkArea& ctx, MergeInput& in) {
  in.exhausted = true;
  if (in.spent) return true;
  for (;;) {
    in.offset += in.length;
    in.length = 0;
    uint32_t unfinished = 0;  // bytes of a last line that the file ends inside
    if (in.offset < in.fill) {
      const uint32_t available = in.fill - in.offset;
      const ReaderResult found =
          FindMergeRecord(ctx, in.buffer + in.offset, available, in.last_buffer);
      switch (found.outcome) {
        case ReadOutcome::kRecord:
          // A reader never returns more than it was given nor an empty step; a damaged
          // input that would make it do so is a read error, not a loop or an overrun.
          if ((found.skip == 0 && found.length == 0) ||
              uint64_t{found.skip} + found.length > available) {
            return Fail(ctx, Status::kMergeRead);
          }
          TakeRecord(ctx, ctx.merge, in, found.skip, found.length);
          return true;
        case ReadOutcome::kEndMark:
          if (ctx.settings.Has(FileType::kFtx)) return Fail(ctx, Status::kFtxRecordNoCrLf);
          // Bytes that are no sound record end the pass as a failed read does.
          if (found.damaged) return Fail(ctx, Status::kMergeRead);
          // The input ends at its mark; text in front of the mark is its last line.
          unfinished = std::min<uint32_t>(found.length, available);
          if (unfinished == 0) return true;
          break;
        case ReadOutcome::kIncomplete:
          if (!in.last_buffer) break;
          unfinished = available;
          break;
      }
      if (unfinished > 0) {
        switch (TakeLastLine(ctx, in, unfinished)) {
          case LastLine::kTaken:
            return true;
          case LastLine::kNone:
            return true;
          case LastLine::kRefill:
            if (!Refill(ctx, in)) return false;
            continue;
        }
      }
    } else if (in.last_buffer) {
      return true;
    }
    if (!Refill(ctx, in)) return false;
  }
}

// --- the merge order ---

// Keys `k` and up of the current records of two inputs: those located when the records were
// read, then the others located afresh.
int CompareFrom(WorkArea& ctx, const MergeInput& x, const MergeInput& y, uint16_t k) {
  const MergeState& m = ctx.merge;
  const SortState& st = ctx.sort;
  const uint8_t* xr = x.buffer + x.offset;
  const uint8_t* yr = y.buffer + y.offset;
  for (; k < m.cached_keys; ++k) {
    const int c = CompareKeyFields(ctx, st.keys[k], x.keys[k], xr + x.record_length, y.keys[k],
                                   yr + y.record_length);
    if (c != 0) return c;
  }
  if (m.cached_keys < st.key_count) {
    return CompareKeysFrom(ctx, m.cached_keys, xr, x.record_length, yr, y.record_length);
  }
  return 0;
}

// Records whose first keys are equal: the second key (by its prefix first when it is text),
// then the others.
int AfterFirstKey(WorkArea& ctx, const MergeInput& x, const MergeInput& y) {
  const MergeState& m = ctx.merge;
  if (!m.second_text) return CompareFrom(ctx, x, y, 1);
  if (x.second_prefix != y.second_prefix) return x.second_prefix < y.second_prefix ? -1 : 1;
  const PreparedKey& key = ctx.sort.keys[1];
  const int c = CompareTextFrom(x.keys[1].data, x.keys[1].length, y.keys[1].data,
                                y.keys[1].length, 8, key.type == DataType::kAlp);
  if (c != 0) return key.order * c;
  return CompareFrom(ctx, x, y, 2);
}

// Text keys whose first-key prefixes are equal: the rest of the first key by the CHA or ALP
// rule, then the other keys.
[[gnu::noinline]] int TextTie(WorkArea& ctx, const MergeInput& x, const MergeInput& y) {
  const PreparedKey& key = ctx.sort.keys[0];
  const int c = CompareTextFrom(x.keys[0].data, x.keys[0].length, y.keys[0].data,
                                y.keys[0].length, kMergeTextBytes, key.type == DataType::kAlp);
  if (c != 0) return key.order * c;
  return AfterFirstKey(ctx, x, y);
}

// Number keys whose prefixes are equal: the first key by its rule, unless the prefixes hold
// the keys whole (they are equal then), then the other keys.
[[gnu::noinline]] int NumberTie(WorkArea& ctx, const MergeState& m, uint8_t a, uint8_t b) {
  const MergeInput& x = m.inputs[a];
  const MergeInput& y = m.inputs[b];
  if (!KeyNumberPrefixIsWhole(m.number_prefixes[a].data())) {
    const PreparedKey& key = ctx.sort.keys[0];
    const int c = CompareKeyFields(ctx, key, x.keys[0], x.buffer + x.offset + x.record_length,
                                   y.keys[0], y.buffer + y.offset + y.record_length);
    if (c != 0) return c;
  }
  return AfterFirstKey(ctx, x, y);
}

// Inputs a and b whose first-key prefixes are equal: true when a's record goes first.
[[gnu::noinline]] bool TextTieBefore(WorkArea& ctx, const MergeState& m, uint8_t a, uint8_t b) {
  const int c = TextTie(ctx, m.inputs[a], m.inputs[b]);
  return c < 0 || (c == 0 && a < b);
}

// With a text first key: true when input a's current record goes before that of input b,
// whose ordered words are q. Words that differ order the first keys as their whole bytes
// would, and the input numbers in the last word leave the lower input first when the words of
// a key that they hold whole are otherwise equal. The answer is found without branches, since
// it rarely follows a pattern; only equal words of a longer key or of a key followed by
// others need the records.
inline bool TextBefore(WorkArea& ctx, const MergeState& m, uint8_t a, uint8_t b,
                       const uint64_t* q) {
  const uint64_t* p = m.prefixes[a].data();
  static_assert(kMergePrefixWords == 5);
  using Pair = unsigned __int128;
  const Pair p01 = Pair{p[0]} << 64 | p[1], q01 = Pair{q[0]} << 64 | q[1];
  const Pair p23 = Pair{p[2]} << 64 | p[3], q23 = Pair{q[2]} << 64 | q[3];
  const bool less = (p01 < q01) | ((p01 == q01) & ((p23 < q23) | ((p23 == q23) & (p[4] < q[4]))));
  const bool tie = (p01 == q01) & (p23 == q23) & ((p[4] >> 8) == (q[4] >> 8));
  if (tie & !m.whole_key[a]) [[unlikely]] {
    // Equal first keys that the words hold whole, and a second text key: its prefix is next.
    if (m.second_text && m.inputs[a].keys[0].length <= kMergeTextBytes) {
      const uint64_t x = m.inputs[a].second_prefix, y = m.inputs[b].second_prefix;
      if (x != y) return x < y;
    }
    return TextTieBefore(ctx, m, a, b);
  }
  return less;
}

// With a number, date or time first key: true when input a's current record goes before
// input b's. Prefixes that differ give the rule's answer, so that every probe of the search
// is answered as the rule would answer it; equal whole ones leave it to a text second key,
// whose prefixes decide when they differ. The answer is found without branches in these
// cases, since it rarely follows a pattern.
[[gnu::always_inline]] inline bool NumberBefore(WorkArea& ctx, const MergeState& m, uint8_t a,
                                                uint8_t b) {
  const uint64_t* p = m.number_prefixes[a].data();
  const uint64_t* q = m.number_prefixes[b].data();
  using Pair = unsigned __int128;
  const Pair x = Pair{p[0]} << 64 | p[1], y = Pair{q[0]} << 64 | q[1];
  const uint64_t sa = m.inputs[a].second_prefix, sb = m.inputs[b].second_prefix;
  const bool equal = x == y;
  const bool by_second = equal & m.second_text & m.number_whole[a] & (sa != sb);
  if (equal & !by_second) [[unlikely]] {
    const int c = NumberTie(ctx, m, a, b);
    return c < 0 || (c == 0 && a < b);
  }
  return (x < y) | (by_second & (sa < sb));
}

// True when input a's current record goes before input b's: smaller by the keys, or equal
// and a is the lower input.
bool Before(WorkArea& ctx, uint8_t a, uint8_t b) {
  const MergeState& m = ctx.merge;
  if (m.text_key) return TextBefore(ctx, m, a, b, m.prefixes[b].data());
  if (m.number_key) return NumberBefore(ctx, m, a, b);
  const int c = CompareFrom(ctx, m.inputs[a], m.inputs[b], 0);
  return c < 0 || (c == 0 && a < b);
}

// True when the keys of the call are a strict order with the lower input first among equal
// records: a text, number, date or time first key (NUM only among fields that hold numbers),
// and other keys whose rules order any set of fields. Every correct merge then takes the
// records in the one same sequence.
bool KeysAreStrictOrder(const WorkArea& ctx) {
  const SortState& st = ctx.sort;
  if (st.path == KeyPath::kGeneral) return false;
  for (uint16_t k = 1; k < st.key_count; ++k) {
    if (!TypeOrdersAnyFields(ctx.settings, st.keys[k].type)) return false;
  }
  return true;
}

// An input without a record in the tournament: with a text key its words go after those of
// every record (a record's length word is at most 0xFFFFFF), and another such input never
// ties with it.
void MarkSpent(MergeState& m, uint8_t i) {
  m.spent[i] = true;
  m.prefixes[i].fill(~uint64_t{0});
  m.whole_key[i] = true;
}

// With a number, date or time first key: true when input a goes before input b in the
// tournament, a spent input after every other.
bool NumberTreeBefore(WorkArea& ctx, const MergeState& m, uint8_t a, uint8_t b) {
  if (m.spent[a] | m.spent[b]) [[unlikely]] {
    return m.spent[b] && (!m.spent[a] || a < b);
  }
  return NumberBefore(ctx, m, a, b);
}

bool TreeBefore(WorkArea& ctx, const MergeState& m, uint8_t a, uint8_t b) {
  return m.text_key ? TextBefore(ctx, m, a, b, m.prefixes[b].data())
                    : NumberTreeBefore(ctx, m, a, b);
}

// The tournament played from the leaves up: each node keeps the loser of its two subtrees'
// winners, the winner of all goes in front.
void BuildTree(WorkArea& ctx, MergeState& m) {
  m.leaves = static_cast<uint16_t>(m.opened - m.first);
  m.order_count = 0;
  if (m.leaves == 0) return;
  std::array<uint8_t, 2 * kMaxMergeInputs> winners{};
  for (uint16_t j = 0; j < m.leaves; ++j) {
    const auto i = static_cast<uint8_t>(m.first + j);
    if (m.inputs[i].exhausted) {
      MarkSpent(m, i);
    } else {
      ++m.order_count;
    }
    winners[m.leaves + j] = i;
  }
  for (uint32_t p = m.leaves - 1u; p > 0; --p) {
    const uint8_t a = winners[2 * p], b = winners[2 * p + 1];
    const bool b_first = TreeBefore(ctx, m, b, a);
    winners[p] = b_first ? b : a;
    m.losers[p] = b_first ? a : b;
  }
  m.order[0] = winners[1];
}

// The input in front has a new record, or none: it plays again from its leaf up.
template <bool kText>
void ReplayTree(WorkArea& ctx, MergeState& m) {
  uint8_t winner = m.order[0];
  const uint8_t front = winner;
  if (m.inputs[winner].exhausted) {
    MarkSpent(m, winner);
    m.runner_up = MergeState::kNoRunnerUp;
    if (--m.order_count == 0) return;
  } else if (m.runner_up != MergeState::kNoRunnerUp) {
    // Under a strict order, going before the first of the inputs it beat is going before each
    // of them: every node on its way up would stay as it is.
    if (TreeBefore(ctx, m, winner, m.runner_up)) return;
    m.runner_up = MergeState::kNoRunnerUp;
  }
  // The node above the front's leaf (0 with one input alone).
  const uint32_t up = (m.leaves + winner - m.first) >> 1;
  // The two inputs change places by a mask rather than a branch: which one wins rarely
  // follows a pattern.
  for (uint32_t p = up; p > 0; p >>= 1) {
    const uint8_t other = m.losers[p];
    const bool other_first = kText ? TextBefore(ctx, m, other, winner, m.prefixes[winner].data())
                                   : NumberTreeBefore(ctx, m, other, winner);
    const uint32_t mask = 0u - static_cast<uint32_t>(other_first);
    const auto change = static_cast<uint8_t>((winner ^ other) & mask);
    m.losers[p] = other ^ change;
    winner ^= change;
  }
  m.order[0] = winner;
  if (winner != front || m.spent[winner] || up == 0) return;
  // The same input won again: it may go on winning (inputs in order), so the first of those it
  // beat is found once, for the records that follow.
  uint8_t best = m.losers[up];
  for (uint32_t p = up >> 1; p > 0; p >>= 1) {
    if (TreeBefore(ctx, m, m.losers[p], best)) best = m.losers[p];
  }
  m.runner_up = best;
}

// The inputs other than the front one in their order behind it, for the search of the order
// list from here on. Their records hold numbers, so any sort of them gives this one order.
void TreeToList(WorkArea& ctx) {
  MergeState& m = ctx.merge;
  const uint8_t front = m.order[0];
  uint16_t count = 1;
  for (uint16_t i = m.first; i < m.opened; ++i) {
    if (!m.spent[i] && i != front) m.order[count++] = static_cast<uint8_t>(i);
  }
  for (uint16_t s = 1; s + 1 < count; ++s) {
    uint16_t smallest = s;
    for (uint16_t j = s + 1; j < count; ++j) {
      if (Before(ctx, m.order[j], m.order[smallest])) smallest = j;
    }
    std::swap(m.order[s], m.order[smallest]);
  }
  m.tree = false;
}

// The inputs with a record, in input order, then ordered by selection.
void BuildOrder(WorkArea& ctx) {
  MergeState& m = ctx.merge;
  if (m.tree && m.number_key) {
    // A NUM key without a number among the first records: no tournament in this pass.
    for (uint16_t i = m.first; i < m.opened; ++i) {
      if (!m.inputs[i].exhausted && !m.numbers[i]) m.tree = false;
    }
  }
  if (m.tree) {
    BuildTree(ctx, m);
    return;
  }
  m.order_count = 0;
  for (uint16_t i = m.first; i < m.opened; ++i) {
    if (!m.inputs[i].exhausted) m.order[m.order_count++] = static_cast<uint8_t>(i);
  }
  for (uint16_t s = 0; s + 1 < m.order_count; ++s) {
    uint16_t smallest = s;
    for (uint16_t j = s + 1; j < m.order_count; ++j) {
      if (Before(ctx, m.order[j], m.order[smallest])) smallest = j;
    }
    std::swap(m.order[s], m.order[smallest]);
  }
}

// The input in front has a new record: it moves to its place among the others by binary
// search; without a record it leaves the order.
void Reorder(WorkArea& ctx) {
  MergeState& m = ctx.merge;
  if (m.tree) {
    if (m.text_key) {
      ReplayTree<true>(ctx, m);
      return;
    }
    const MergeInput& in = m.inputs[m.order[0]];
    if (in.exhausted || m.numbers[m.order[0]]) {
      ReplayTree<false>(ctx, m);
      return;
    }
    TreeToList(ctx);
  }
  const uint8_t front = m.order[0];
  uint8_t* order = m.order.data();
  if (m.inputs[front].exhausted) {
    std::memmove(order, order + 1, m.order_count - 1u);
    --m.order_count;
    return;
  }
  uint16_t lo = 1;
  if (m.text_key) {
    // Text keys with the lower-index tie-break are a strict order, under which the places
    // that go before the front form one run at the start: the search halves the places
    // without a branch on the answers, and finds the same place.
    // Inputs already in order, or runs of such inputs, often leave the front record the
    // smallest: when the next place does not go before it, the search would stop at once.
    if (m.order_count > 1 && TextBefore(ctx, m, order[1], front, m.prefixes[front].data())) {
      const std::array<uint64_t, kMergePrefixWords> q = m.prefixes[front];
      const uint8_t* base = order + 1;
      for (uint32_t n = m.order_count - 1u; n > 1;) {
        const uint32_t half = n / 2;
        base += TextBefore(ctx, m, base[half], front, q.data()) ? half : 0;
        n -= half;
      }
      lo = static_cast<uint16_t>(base - order + (TextBefore(ctx, m, *base, front, q.data()) ? 1 : 0));
    }
  } else {
    // Rules that are no ordering meet the probes in this sequence.
    uint16_t hi = m.order_count;
    while (lo < hi) {
      const uint16_t mid = static_cast<uint16_t>((lo + hi) / 2);
      if (Before(ctx, order[mid], front)) {
        lo = static_cast<uint16_t>(mid + 1);
      } else {
        hi = mid;
      }
    }
  }
  std::memmove(order, order + 1, lo - 1u);
  order[lo - 1] = front;
}

// --- one pass ---

// The RRN and RBA of the run's record at `record`, from its prefix (0 where it has none).
void AddressesAt(const WorkArea& ctx, const uint8_t* record, uint32_t* rrn, uint32_t* rba) {
  const uint8_t* prefix = record - ctx.merge.prefix;
  *rrn = 0;
  *rba = 0;
  if (ctx.merge.prefix == 0) return;
  if (ctx.settings.need_rrn) {
    *rrn = Little32(prefix);
    prefix += 4;
  }
  if (ctx.settings.need_rba) *rba = Little32(prefix);
}

void AddressesOf(const WorkArea& ctx, const MergeInput& in, uint32_t* rrn, uint32_t* rba) {
  AddressesAt(ctx, in.buffer + in.offset, rrn, rba);
}

// Writes the record of an input's buffer at `offset`: in work-file layout with its prefix for
// an intermediate pass, otherwise with its RRN and RBA as a record of the final output
// (through the duplicate filter when the call uses one); rrn: a merge job's record number.
bool WriteAt(WorkArea& ctx, const uint8_t* buffer, uint32_t offset, uint16_t length,
             uint32_t rrn) {
  const MergeState& m = ctx.merge;
  const uint8_t* record = buffer + offset;
  if (m.kind == MergeKind::kIntermediate) {
    return PutWorkBytes(ctx, record - m.prefix, uint32_t{length} + m.prefix);
  }
  uint32_t rba = 0;
  if (m.kind == MergeKind::kFinal) AddressesAt(ctx, record, &rrn, &rba);
  return PutFinalRecord(ctx, record, length, rrn, rba);
}

// Writes a record and, with VERBOSE, shows the progress at every kProgressStep written.
bool WriteShown(WorkArea& ctx, const uint8_t* buffer, uint32_t offset, uint16_t length,
                uint32_t rrn, bool verbose) {
  const uint32_t written = ctx.frame.records_written;
  if (!WriteAt(ctx, buffer, offset, length, rrn)) return false;
  if (verbose && ctx.frame.records_written != written &&
      ctx.frame.records_written % kProgressStep == 0) {
    ShowProgress(ctx);
  }
  return true;
}

// --- a run of records of the input in front ---

// Records the input in front stays there before its run is looked for (more after runs that
// came out short), the records looked at first behind the current one, and the most at a time.
constexpr uint32_t kStaysForRun = 8;
constexpr uint32_t kMostStaysForRun = 1024;
constexpr uint32_t kFirstStretch = 16;
constexpr uint32_t kRunPlaces = 2048;
//
// Runs that are in order one behind the other (a sort of data in order, such as each call of
// the reconciliation after the first) keep one input in front record after record. Once it has
// stayed in front a while, its records behind the current one are found in its buffer without
// their keys, the last of them that still goes before the first of the others (the runner-up)
// is found by halving, and all of them are written: the keys of only a few are made. The
// records are those the merge one record at a time writes, in the same order, with the same
// calls: a run of a sort is in key order, so the records before that last one go before the
// runner-up too, and those behind it do not.

using merge_internal::Place;

// The records of the input's buffer behind its current one, as NextRecord finds them, up to
// `most`.
uint32_t PlacesFrom(WorkArea& ctx, const MergeInput& in, uint32_t pos, Place* places,
                    uint32_t most) {
  const uint16_t prefix = ctx.merge.prefix;
  uint32_t n = 0;
  while (n < most && pos < in.fill) {
    const uint32_t available = in.fill - pos;
    const ReaderResult found =
        FindMergeRecord(ctx, in.buffer + pos, available, in.last_buffer);
    if (found.outcome != ReadOutcome::kRecord) break;
    if ((found.skip == 0 && found.length == 0) ||
        uint64_t{found.skip} + found.length > available) {
      break;
    }
    places[n++] = {pos, found.skip, static_cast<uint16_t>(found.length)};
    pos += found.skip + found.length + prefix;
  }
  return n;
}

// The input's record at the place becomes its current one, as NextRecord makes it.
void TakeAt(WorkArea& ctx, MergeState& m, MergeInput& in, const Place& place) {
  in.offset = place.pos;
  TakeRecord(ctx, m, in, place.skip, place.length);
}

// Where the front input stays in front (a text key: the tournament and its runner-up): writes
// its current record and those behind it that go before the runner-up, but the last, which
// becomes the current record; *long_run: at least a first stretch of them was written. False
// with the status set.
bool WriteRunOfFront(WorkArea& ctx, bool verbose, std::vector<Place>& places, bool* long_run) {
  MergeState& m = ctx.merge;
  const uint8_t i = m.order[0];
  MergeInput& in = m.inputs[i];
  *long_run = false;
  if (in.exhausted || in.spent) return true;
  const uint32_t current_offset = in.offset;
  const uint16_t current_record = in.record_length;
  const auto before = [&](uint32_t k) {
    TakeAt(ctx, m, in, places[k]);
    return TreeBefore(ctx, m, i, m.runner_up);
  };
  // The places are looked at in stretches that double while the last of each goes before
  // the runner-up, so that what is looked at stays in proportion to what is written.
  const auto most = static_cast<uint32_t>(places.size());
  uint32_t have = 0;                  // places found, all of which go before the runner-up
  uint32_t pos = in.offset + in.length;
  uint32_t count = 0;
  for (uint32_t stretch = kFirstStretch;;) {
    const uint32_t n = PlacesFrom(ctx, in, pos, places.data() + have, std::min(stretch, most - have));
    if (n == 0) {
      count = have;
      break;
    }
    const uint32_t last = have + n - 1;
    if (before(last)) {
      have += n;
      const Place& p = places[last];
      pos = p.pos + p.skip + p.length + m.prefix;
      if (have == most) {
        count = have;
        break;
      }
      stretch *= 2;
      continue;
    }
    uint32_t lo = have, hi = last;  // places below lo go before, from hi on they do not
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      if (before(mid)) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    count = lo;
    break;
  }
  if (count == 0) {
    TakeAt(ctx, m, in, {current_offset, 0, current_record});  // back to the current record
    return true;
  }
  *long_run = count >= kFirstStretch;
  if (!WriteShown(ctx, in.buffer, current_offset, current_record, 0, verbose)) return false;
  for (uint32_t k = 0; k + 1 < count; ++k) {
    const Place& p = places[k];
    if (!WriteShown(ctx, in.buffer, p.pos + p.skip, p.length, 0, verbose)) return false;
  }
  TakeAt(ctx, m, in, places[count - 1]);
  return true;
}

// Opens work files 0 .. RunCount-1, all of them, with the OPEN access mode.
bool OpenRuns(WorkArea& ctx) {
  MergeState& m = ctx.merge;
  platform::Dos& dos = ctx.machine->dos();
  for (uint16_t i = 0; i < ctx.frame.run_count; ++i) {
    MergeInput& in = m.inputs[i];
    if (dos.Open(WorkFileName(ctx, kSuffixChars[i]), ctx.settings.open_mode, &in.handle) !=
        DosError::kNone) {
      return Fail(ctx, Status::kMergeInputOpen);
    }
    in.open = true;
    m.opened = static_cast<uint16_t>(i + 1);
  }
  return true;
}

// Opens the files of the input list in order, each past the header skip; their number
// becomes RunCount. A list of more names than the per-input tables hold is refused before any
// file is opened.
bool OpenJobInputs(WorkArea& ctx) {
  MergeState& m = ctx.merge;
  std::string_view name;
  int names = 0;
  for (bool more = FirstInputName(ctx, &name); more; more = NextInputName(ctx, &name)) ++names;
  if (names == 0) return Fail(ctx, Status::kNoInputName);
  if (names > kMaxMergeInputs) return Fail(ctx, Status::kTooManyMergeInputs);
  uint16_t i = 0;
  for (bool more = FirstInputName(ctx, &name); more; more = NextInputName(ctx, &name), ++i) {
    MergeInput& in = m.inputs[i];
    if (!OpenMergeInput(ctx, name, &in.handle)) return false;
    in.open = true;
    m.opened = static_cast<uint16_t>(i + 1);
  }
  ctx.frame.run_count = m.opened;
  return true;
}

// The memory from the record reference column to the end of the block, cut into one equal
// buffer per opened input (at most 65,520 bytes each).
void CutBuffers(WorkArea& ctx) {
  MergeState& m = ctx.merge;
  const MemoryArea& area = ctx.memory.merge_area;
  const uint32_t paragraphs =
      m.opened == 0 ? 0 : std::min<uint32_t>(area.paragraphs / m.opened, kMaxChunkParagraphs);
  for (uint16_t i = 0; i < m.opened; ++i) {
    MergeInput& in = m.inputs[i];
    in.buffer = area.data + size_t{i} * paragraphs * kParagraph;
    in.size = paragraphs * kParagraph;
  }
}

// Closes every input of the pass; the first failure is 311.
bool CloseInputsOfPass(WorkArea& ctx) {
  MergeState& m = ctx.merge;
  bool ok = true;
  for (uint16_t i = 0; i < m.opened; ++i) {
    MergeInput& in = m.inputs[i];
    if (!in.open) continue;
    in.open = false;
    if (ctx.machine->dos().Close(in.handle) != DosError::kNone) ok = false;
  }
  return ok || Fail(ctx, Status::kMergeInputClose);
}

// The comparison set up for the pass, the first record of every input read and the merge
// order built.
bool PrimeInputs(WorkArea& ctx) {
  MergeState& m = ctx.merge;
  if (!ctx.sort.prepared) PrepareKeyCompare(ctx);
  m.cached_keys = std::min<uint16_t>(ctx.sort.key_count, kMergeCachedKeys);
  m.text_key = ctx.sort.path == KeyPath::kTextPrefix;
  m.number_key = ctx.sort.path == KeyPath::kNumberPrefix;
  m.second_text = ctx.sort.second_text;
  m.tree = KeysAreStrictOrder(ctx);

  ResetReaderState(ctx);
  for (uint16_t i = m.first; i < m.opened; ++i) {
    MergeInput& in = m.inputs[i];
    if (!FillBuffer(ctx, in) || !NextRecord(ctx, in)) return false;
  }
  BuildOrder(ctx);
  return true;
}

bool MergePass(WorkArea& ctx, MergeKind kind) {
  MergeState& m = ctx.merge;
  m = MergeState{};
  m.kind = kind;
  m.first = static_cast<uint16_t>(ctx.frame.merge_pass - 1);
  ShowProgress(ctx);
  ctx.frame.records_written = 0;

  if (kind == MergeKind::kJob) {
    if (!OpenJobInputs(ctx)) return false;
  } else {
    m.prefix =
        static_cast<uint16_t>((ctx.settings.need_rrn ? 4 : 0) + (ctx.settings.need_rba ? 4 : 0));
    if (!OpenRuns(ctx)) return false;
  }
  CutBuffers(ctx);
  if (kind == MergeKind::kIntermediate) {
    if (!OpenWorkOutput(ctx, 'X')) return false;
  } else if (!OpenFinalOutput(ctx, ctx.settings.header_retained)) {
    return false;
  }
  if (!PrimeInputs(ctx)) return false;
  const bool verbose = ctx.settings.Given(Command::kVerb);
  // The runs of a sort are in key order: with a text key, an input that stays in front writes
  // its records in runs.
  const bool runs = kind != MergeKind::kJob && m.tree && m.text_key;
  std::vector<Place> places;
  uint32_t stays = 0;  // records the input in front has stayed there
  uint32_t stays_for_run = kStaysForRun;
  std::optional<merge_internal::Segments> segments;
  if (merge_internal::Segments::Apply(ctx)) segments.emplace(ctx);
  while (m.order_count > 0) {
    if (segments && segments->Due(m)) {
      bool merged = false;
      if (!segments->Merge(ctx, verbose, &merged)) return false;
      if (merged) {
        stays = 0;
        continue;
      }
    }
    const uint8_t front = m.order[0];
    MergeInput& in = m.inputs[front];
    if (!WriteShown(ctx, in.buffer, in.offset, in.record_length, in.rrn, verbose)) return false;
    if (!NextRecord(ctx, in)) return false;
    Reorder(ctx);
    if (!runs) continue;
    if (m.order_count == 0 || m.order[0] != front || m.runner_up == MergeState::kNoRunnerUp) {
      stays = 0;
    } else if (++stays == stays_for_run) {
      stays = 0;
      if (places.empty()) places.resize(kRunPlaces);
      bool long_run = false;
      if (!WriteRunOfFront(ctx, verbose, places, &long_run)) return false;
      stays_for_run = long_run ? kStaysForRun : std::min(2 * stays_for_run, kMostStaysForRun);
    }
  }

  ShowProgress(ctx);
  if (kind != MergeKind::kIntermediate && !EndFinalRecords(ctx)) return false;
  if (!FlushOutputBuffer(ctx)) return false;
  if (kind != MergeKind::kIntermediate && !FinishOutputFile(ctx)) return false;
  if (!CloseOutputFile(ctx, Status::kMergeOutputClose)) return false;
  if (!CloseInputsOfPass(ctx)) return false;
  if (kind == MergeKind::kJob) return true;
  for (uint16_t i = m.first; i < ctx.frame.run_count; ++i) {
    if (DeleteWorkFile(ctx, kSuffixChars[i]) != DosError::kNone) {
      return Fail(ctx, Status::kWorkFileDelete);
    }
  }
  if (kind == MergeKind::kIntermediate &&
      RenameWorkFile(ctx, 'X', kSuffixChars[m.first]) != DosError::kNone) {
    return Fail(ctx, Status::kMergeRename);
  }
  return true;
}

}  // namespace

namespace merge_internal {

uint32_t FindPlaces(WorkArea& ctx, const MergeInput& in, uint32_t pos, Place* places,
                    uint32_t most) {
  return PlacesFrom(ctx, in, pos, places, most);
}

void TakePlace(WorkArea& ctx, MergeState& m, MergeInput& in, const Place& place) {
  TakeAt(ctx, m, in, place);
}

bool GoesBefore(WorkArea& ctx, const MergeState& m, uint8_t a, uint8_t b) {
  return m.text_key ? TextBefore(ctx, m, a, b, m.prefixes[b].data()) : NumberBefore(ctx, m, a, b);
}

void CurrentWords(const MergeState& m, uint8_t i, Words* words) {
  if (m.text_key) {
    *words = m.prefixes[i];
  } else {
    (*words)[0] = m.number_prefixes[i][0];
    (*words)[1] = m.number_prefixes[i][1];
  }
}

int AgainstEarlier(const MergeState& m, uint8_t i, const Words& earlier) {
  if (!m.text_key) {
    // Number prefixes that differ order the first keys as their rule does.
    const uint64_t* p = m.number_prefixes[i].data();
    if (p[0] != earlier[0]) return p[0] < earlier[0] ? -1 : 1;
    if (p[1] != earlier[1]) return p[1] < earlier[1] ? -1 : 1;
    return 0;
  }
  const uint64_t* p = m.prefixes[i].data();
  for (int w = 0; w < kMergePrefixWords - 1; ++w) {
    if (p[w] != earlier[w]) return p[w] < earlier[w] ? -1 : 1;
  }
  // The last word: the length, then the input's number, which is the same.
  const uint64_t x = p[kMergePrefixWords - 1] >> 8, y = earlier[kMergePrefixWords - 1] >> 8;
  if (x != y) return x < y ? -1 : 1;
  return m.whole_key[i] ? 1 : 0;
}

int CompareTies(WorkArea& ctx, const MergeState& mx, uint8_t x, const MergeState& my, uint8_t y) {
  if (mx.text_key) return TextTie(ctx, mx.inputs[x], my.inputs[y]);
  const MergeInput& a = mx.inputs[x];
  const MergeInput& b = my.inputs[y];
  if (!KeyNumberPrefixIsWhole(mx.number_prefixes[x].data())) {
    const int c =
        CompareKeyFields(ctx, ctx.sort.keys[0], a.keys[0], a.buffer + a.offset + a.record_length,
                         b.keys[0], b.buffer + b.offset + b.record_length);
    if (c != 0) return c;
  }
  return AfterFirstKey(ctx, a, b);
}

void StartTournament(WorkArea& ctx, MergeState& m) { BuildTree(ctx, m); }

void PlayFrontAgain(WorkArea& ctx, MergeState& m) {
  if (m.text_key) {
    ReplayTree<true>(ctx, m);
  } else {
    ReplayTree<false>(ctx, m);
  }
}

bool HoldsNumbers(const MergeState& m, uint8_t i) { return m.text_key || m.numbers[i]; }

void FrontMovedOn(WorkArea& ctx) { Reorder(ctx); }

bool WriteRecord(WorkArea& ctx, const uint8_t* buffer, uint32_t offset, uint16_t length,
                 uint32_t rrn, bool verbose) {
  return WriteShown(ctx, buffer, offset, length, rrn, verbose);
}

bool MoveOn(WorkArea& ctx, MergeInput& in) { return NextRecord(ctx, in); }

}  // namespace merge_internal

bool MergeJob(WorkArea& ctx) { return MergePass(ctx, MergeKind::kJob); }

bool OpenRunReader(WorkArea& ctx, uint16_t prefix) {
  MergeState& m = ctx.merge;
  m = MergeState{};
  m.kind = MergeKind::kFinal;
  m.prefix = prefix;
  m.stepwise = true;
  if (!OpenRuns(ctx)) return false;
  CutBuffers(ctx);
  return PrimeInputs(ctx);
}

bool NextRunRecord(WorkArea& ctx, RunRecord* record, bool* got) {
  MergeState& m = ctx.merge;
  *got = false;
  if (!m.stepwise) return true;
  // The record handed out last is left where it lies until now: its input moves on only when
  // the caller is done with it.
  if (m.front_given) {
    m.front_given = false;
    if (!NextRecord(ctx, m.inputs[m.order[0]])) return false;
    Reorder(ctx);
  }
  if (m.order_count == 0) return true;
  const MergeInput& in = m.inputs[m.order[0]];
  record->data = in.buffer + in.offset;
  record->length = in.record_length;
  AddressesOf(ctx, in, &record->rrn, &record->rba);
  m.front_given = true;
  *got = true;
  return true;
}

bool CloseRunReader(WorkArea& ctx) {
  MergeState& m = ctx.merge;
  if (!m.stepwise) return true;
  m.stepwise = false;
  m.front_given = false;
  m.order_count = 0;
  if (!CloseInputsOfPass(ctx)) return false;
  for (uint16_t i = 0; i < ctx.frame.run_count; ++i) {
    if (DeleteWorkFile(ctx, kSuffixChars[i]) != DosError::kNone) {
      return Fail(ctx, Status::kWorkFileDelete);
    }
  }
  ctx.frame.run_count = 0;
  return true;
}

bool FinalMerge(WorkArea& ctx) { return MergePass(ctx, MergeKind::kFinal); }

bool IntermediateMerge(WorkArea& ctx) {
  FrameState& frame = ctx.frame;
  ++frame.merge_pass;
  ++frame.intermediate_merges;
  // Once every later result has been merged on, everything goes into run 0 again.
  if (frame.merge_pass == frame.handle_budget) {
    frame.merge_pass = 1;
    frame.intermediate_merges = static_cast<uint16_t>(frame.intermediate_merges + 1000);
  }
  if (!MergePass(ctx, MergeKind::kIntermediate)) return false;
  frame.run_count = frame.merge_pass;
  return true;
}

}  // namespace engine
