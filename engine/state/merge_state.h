// Merge passes: the inputs of the pass now running (work files or the files of a merge job),
// each with its buffer and its current record, and the merge order that keeps the input with
// the smallest current record in front. Reset at the start of every call.
#pragma once

#include <array>
#include <cstdint>

#include "engine/state/field_view.h"

namespace engine {

// The per-input tables hold this many inputs; a merge job of more names is refused.
inline constexpr int kMaxMergeInputs = 30;
// Keys located once per record read, not once per comparison.
inline constexpr int kMergeCachedKeys = 4;
// Bytes of a text first key kept per current record as ordered words, and the words with the
// key's length: merged records lie close together in key order and often share long
// beginnings, or are equal.
inline constexpr int kMergeTextBytes = 32;
inline constexpr int kMergePrefixWords = kMergeTextBytes / 8 + 1;

enum class MergeKind : uint8_t {
  kIntermediate,  // runs P-1 .. RunCount-1 into the "X" file, in work-file layout
  kFinal,         // all runs into the output file of the request
  kJob,           // MERG: the files of the input list into the output file
};

struct MergeInput {
  uint16_t handle = 0;
  bool open = false;
  uint8_t* buffer = nullptr;   // its share of the merge area (work memory: good for the merge)
  uint32_t size = 0;           // bytes of the buffer
  uint32_t fill = 0;           // bytes of the last read
  uint32_t reads = 0;          // buffer-fulls read in this pass: the buffer's bytes changed
  bool last_buffer = false;    // the last read came short: nothing follows in the file
  uint64_t position = 0;       // the file position behind the buffer's bytes
  bool exhausted = true;       // no current record (the input is done)
  bool spent = false;          // the last line was completed in the buffer: nothing follows
  uint32_t offset = 0;         // where the current record's bytes start in the buffer
  uint32_t length = 0;         // its length plus the next record's prefix
  uint16_t record_length = 0;  // its length alone
  uint32_t rrn = 0;            // merge jobs: its number among the records read
  // The first keys located in the current record; with a text second key after a text,
  // number, date or time first key (whose prefix is in MergeState::prefixes or
  // number_prefixes) the second's first 8 bytes as an ordered number (text_key.h), inverted
  // for a descending key. The views point into buffer:
  // good until the input takes its next record or reads into its buffer again.
  std::array<FieldView, kMergeCachedKeys> keys{};
  uint64_t second_prefix = 0;
};

struct MergeState {
  MergeKind kind = MergeKind::kFinal;
  std::array<MergeInput, kMaxMergeInputs> inputs{};
  uint16_t opened = 0;       // inputs 0 .. opened-1 are (or were) open in this pass
  uint32_t reads = 0;        // buffer-fulls read in this pass, by all inputs
  uint16_t first = 0;        // P-1: the first input the pass reads
  uint16_t prefix = 0;       // the RRN/RBA prefix of every record: 0, 4 or 8
  uint16_t cached_keys = 0;  // keys located per record: the key count, at most 4
  bool text_key = false;     // the first key is CHA or ALP: its prefix decides most comparisons
  bool second_text = false;  // ... and so is the second key
  bool number_key = false;   // the first key is NUM, JN, DAT or TIM, decided mostly by prefix
  // With a text first key, for each input's current record: the key's first 32 bytes as
  // ordered numbers (text_key.h), then a word of its length up to 33 and, in the low byte,
  // the input's index; the bytes and the length inverted for a descending key. And whether
  // these words hold the only key whole. Kept apart from the inputs so that the search of the
  // merge order reads them from small tables.
  std::array<std::array<uint64_t, kMergePrefixWords>, kMaxMergeInputs> prefixes{};
  std::array<bool, kMaxMergeInputs> whole_key{};
  // With a number, date or time first key, for each input's current record: the key's ordered
  // prefix (number_key.h), inverted for a descending key. Where two differ they order the
  // records as the key's rule does; where they are equal and whole the keys are equal, and
  // otherwise the rule decides.
  std::array<std::array<uint64_t, 2>, kMaxMergeInputs> number_prefixes{};
  // ... and whether the key holds a number (always, but for NUM), and with a text second key
  // whether the prefix holds the key whole (number_key.h).
  std::array<bool, kMaxMergeInputs> numbers{};
  std::array<bool, kMaxMergeInputs> number_whole{};
  // Input indices with a current record, the smallest record first; ties go to the lower
  // index. With `tree`, only order[0] is kept: the input in front.
  std::array<uint8_t, kMaxMergeInputs> order{};
  uint16_t order_count = 0;
  // Keys that are a strict order (a text, JN, date or time first key, or a NUM one while its
  // fields hold numbers; the others text, JN, dates or times): the inputs first .. opened-1
  // play a tournament instead, leaf j being input first + j and node p (1 .. leaves-1)
  // holding the input that lost there. An input without a record (spent) goes after every
  // record. A NUM key without a number ends the tournament for the rest of the pass: the
  // inputs are then put into the order list.
  bool tree = false;
  uint16_t leaves = 0;
  std::array<uint8_t, kMaxMergeInputs> losers{};
  std::array<bool, kMaxMergeInputs> spent{};
  // After the front input won again from its own leaf: the input that goes first among those
  // it beat on its way up (kNoRunnerUp when not known). While the front's next record still
  // goes before that one's, it stays in front without playing again: inputs already in order
  // give whole runs of records from one input.
  static constexpr uint8_t kNoRunnerUp = 0xFF;
  uint8_t runner_up = kNoRunnerUp;
  // Read one record at a time (OpenRunReader): the front input's record has been handed out
  // and is moved past at the next step.
  bool stepwise = false;
  bool front_given = false;
};

}  // namespace engine
