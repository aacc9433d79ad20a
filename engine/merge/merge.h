// The merges: the work files of a sort (in between when they reach the handle budget, at the
// end into the output) and the presorted files of a merge job. Each returns false with the
// status set where it failed; the frame then closes whatever is left open.
#pragma once

#include <cstdint>

#include "engine/state/work_area.h"

namespace engine {

// MERG: the files of the input list, each in key order, into the output file.
[[nodiscard]] bool MergeJob(WorkArea& ctx);
// All work files into the output file; they are deleted after it.
[[nodiscard]] bool FinalMerge(WorkArea& ctx);
// When run_count reaches the handle budget: the later work files into one, which takes the
// place of the first of them.
[[nodiscard]] bool IntermediateMerge(WorkArea& ctx);

// --- the runs read one record at a time (the record-level sort's takes) ---
//
// OpenRunReader -> NextRunRecord until *got is false -> CloseRunReader. The runs are merged
// as FinalMerge merges them, but each record is handed to the caller instead of the output.

// A run's record: its stored bytes and the RRN and RBA of its prefix (0 where it has none).
// The bytes lie in the run's buffer: valid until the next NextRunRecord.
struct RunRecord {
  const uint8_t* data = nullptr;
  uint16_t length = 0;
  uint32_t rrn = 0;
  uint32_t rba = 0;
};
// Opens runs 0 .. run_count-1, each entry behind a prefix of `prefix` bytes (0, 4 or 8), and
// reads the first record of each.
[[nodiscard]] bool OpenRunReader(WorkArea& ctx, uint16_t prefix);
// The next record in key order (ties from the lower run first); *got false when none is left.
[[nodiscard]] bool NextRunRecord(WorkArea& ctx, RunRecord* record, bool* got);
// Closes the runs (311) and deletes them (312); run_count becomes 0. Nothing to do when no
// reader is open.
[[nodiscard]] bool CloseRunReader(WorkArea& ctx);

}  // namespace engine
