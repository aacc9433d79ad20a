// Inside engine/merge: the pieces of the merge order that the merge one record at a time
// (merge.cpp) shares with the merge of segments on the worker threads (merge_segments.cpp).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/input/input.h"
#include "engine/state/work_area.h"

namespace engine::merge_internal {

// A record of an input's buffer as the merge finds it: where its entry starts (its prefix,
// when records have one), the bytes passed over in front of the record, and its length.
struct Place {
  uint32_t pos;
  uint32_t skip;
  uint16_t length;
};

// The records of the input's buffer from `pos` on, as the merge one record at a time finds
// them, up to `most`: how many were found. It stops in front of whatever is no whole record.
uint32_t FindPlaces(WorkArea& ctx, const MergeInput& in, uint32_t pos, Place* places,
                    uint32_t most);
// The record at the place becomes the current one of input `in` of merge state m: its keys
// are located and its words made. Counts the record as read in a merge job's own state only.
void TakePlace(WorkArea& ctx, MergeState& m, MergeInput& in, const Place& place);

// With a text, number, date or time first key under a strict order (MergeState::tree): true
// when input a's current record goes before input b's in m, the lower input first among equal
// records. A NUM key orders only records whose keys hold numbers (HoldsNumbers).
bool GoesBefore(WorkArea& ctx, const MergeState& m, uint8_t a, uint8_t b);
// False when input i's current record in m has a NUM first key without a number in it: the
// keys are then no strict order, and the merge one record at a time leaves its tournament.
bool HoldsNumbers(const MergeState& m, uint8_t i);
// The words that order input i's current record in m by its first key (the text words, or the
// number prefix in the first two).
using Words = std::array<uint64_t, kMergePrefixWords>;
void CurrentWords(const MergeState& m, uint8_t i, Words* words);
// Input i's current record in m against an earlier record of the same input, whose words
// are `earlier`: < 0 when the current one goes before it, > 0 when it does not, 0 when the
// words cannot tell (the records then need CompareTies).
int AgainstEarlier(const MergeState& m, uint8_t i, const Words& earlier);
// Two records whose first-key words are equal, input x's current one in mx and input y's in
// my: < 0 when x's goes first by the keys, 0 when they are equal by every key.
int CompareTies(WorkArea& ctx, const MergeState& mx, uint8_t x, const MergeState& my, uint8_t y);

// The tournament of m's inputs first .. opened-1 played from their current records; an
// exhausted input goes after all.
void StartTournament(WorkArea& ctx, MergeState& m);
// The input in front has taken its next record, or is exhausted: it plays again.
void PlayFrontAgain(WorkArea& ctx, MergeState& m);
// The input in front of the pass's tournament has moved on from the record written last:
// the merge order goes on from there as one record at a time goes on (which leaves the
// tournament when a NUM key without a number becomes current).
void FrontMovedOn(WorkArea& ctx);

// Writes the record at `offset` of an input's buffer as the pass writes its records, showing
// the progress with VERBOSE. False with the status set.
bool WriteRecord(WorkArea& ctx, const uint8_t* buffer, uint32_t offset, uint16_t length,
                 uint32_t rrn, bool verbose);
// Moves the input to its next record (reading its buffer again where needed), or marks it
// exhausted. False with the status set.
bool MoveOn(WorkArea& ctx, MergeInput& in);

// The merge of a pass in segments on the worker threads. A segment is every record that the
// merge one record at a time writes before its next read: up to the last whole record of the
// input whose last one goes first. Its records are split by key range into parts, each part
// merged on its own thread into a list of places, and the lists are then written here in
// their order, with the read that ends the segment: the same records, in the same order,
// with the same calls of the machine in the same sequence as one record at a time. An input
// found out of order inside the segment (a merge job's files need not be in order) leaves the
// segment to the merge one record at a time.
class Segments {
 public:
  // Whether the pass can use segments: more than one thread, a text first key under a strict
  // order whose comparisons read only the records and the settings, few inputs.
  static bool Apply(const WorkArea& ctx);
  explicit Segments(const WorkArea& ctx);

  // False once a segment was declined, until an input has read again.
  bool Due(const MergeState& m) const { return m.reads != declined_at_; }
  // With the inputs' current records in ctx.merge and its tournament played, and a segment
  // due: merges one segment when it is large enough, after which the records behind it are
  // current and the tournament is played again (*merged true). False with the status set.
  bool Merge(WorkArea& ctx, bool verbose, bool* merged);

 private:
  struct Indexed {
    std::vector<Place> places;  // the buffer's records from one current record on
    uint32_t reads = 0;         // the input's read that the places were found in (0: none)
    uint32_t current = 0;       // the place of the current record
  };
  // Each part's own lines: the threads write them side by side.
  struct alignas(64) Part {
    std::vector<uint32_t> taken;  // place << 5 | input, in merge order
    std::vector<uint32_t> from;   // per input: its first place in the part
    std::vector<uint32_t> to;     // ... and the place behind its last one
    bool in_order = true;         // the part passed its checks: it is written as merged
  };
  // Set to the segment's number once the part knows where it ends in each input.
  struct alignas(64) Ready {
    std::atomic<uint32_t> segment{0};
  };
  struct alignas(64) Lanes {
    MergeState compared;  // the records the part compares
    MergeState earlier;   // an earlier record of an input, for ties
  };

  void Index(WorkArea& ctx, uint8_t i);
  bool FindLinesInParts(WorkArea& ctx, const MergeInput& in, uint32_t pos, Indexed& x);
  bool Alone(WorkArea& ctx);
  void MergePart(WorkArea& ctx, unsigned p);
  bool WritePart(WorkArea& ctx, unsigned p, bool verbose);
  void TakeHeads(WorkArea& ctx, const Part& last);

  RecordEnds ends_;
  std::vector<Indexed> inputs_;
  std::vector<std::vector<uint32_t>> line_starts_;  // per part of a buffer looked through
  std::vector<std::vector<Place>> line_places_;
  std::vector<uint8_t> lines_found_;
  std::vector<Lanes> lanes_;          // per part
  std::vector<Part> parts_;
  std::vector<Ready> ready_;          // per part
  uint32_t segment_ = 0;              // counts the segments split into parts
  std::vector<uint8_t> live_;         // the inputs with a current record
  std::vector<uint32_t> splits_;      // per part but the first: its first place of the bound input
  uint8_t bound_ = 0;                 // the input whose last record ends the segment
  unsigned part_count_ = 0;
  uint32_t declined_at_ = ~uint32_t{0};  // the pass's reads when a segment was last declined
  // While a segment is written: the records read (a merge job's record numbers) and each
  // input's number for its next record written.
  uint32_t read_ = 0;
  std::array<uint32_t, kMaxMergeInputs> rrn_{};
};

}  // namespace engine::merge_internal
