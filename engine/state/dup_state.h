// The duplicate filter's state: the sink, the modes chosen for this call, the held record
// (its bytes live in the work memory's hold buffer) and the group count. It lives for one
// call and carries over from one memory load to the next, so groups that span loads are seen.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/state/output_sink.h"

namespace engine {

struct WorkArea;

// What the filter does with each group of records with equal duplicate keys.
enum class DupMode : uint8_t {
  kKeepFirst,   // DUPO (and SUM): the first record of each group large enough
  kKeepUnique,  // DUPE: the records of groups of one
  kKeepGroups,  // DUPI: all records of groups of two or more
  kKeepLater,   // DUPS: all records of a group but its first
};

// Folds the summary fields of `current` into the held record (same duplicate keys); it may
// change only the held record's bytes.
using SumFoldHook = void (*)(WorkArea& ctx, const uint8_t* current, uint16_t current_length,
                             uint8_t* held, uint16_t held_length);

struct DupState {
  OutputSink* sink = nullptr;  // where kept records go (the output writer, or a test's sink)
  SumFoldHook fold = nullptr;  // the summary fields' fold (SUM); none: nothing is folded

  bool prepared = false;                    // the modes below are set for this call
  DupMode step_mode = DupMode::kKeepFirst;  // for each offered record: DUPS, DUPI, DUPE first
  DupMode end_mode = DupMode::kKeepFirst;   // for the last held record: DUPI, DUPE, DUPS first

  bool held = false;         // a record is held
  uint16_t held_length = 0;  // of the held record
  uint32_t held_rrn = 0;
  uint32_t held_rba = 0;
  uint32_t group_count = 0;        // the held record's group as the mode counts it (DUPC)
  bool first_not_written = false;  // keep-later: the held record is the first of its group

  // LUS keys are compared as copies without their escape bytes, one per side.
  std::vector<uint8_t> work_current;
  std::vector<uint8_t> work_held;
};

}  // namespace engine
