// The record-level sort: records handed over one at a time are stored in the work memory,
// sorted load by load (through runs in work files when memory fills, with intermediate merges
// at the handle budget), and handed back one at a time in key order. The public record-level
// entry and the engine's own runs that have no input file to read in loads (the tag run, the
// indexed-file run) are built on it.
//
// How a caller inside the engine uses it, on one work area:
//   1. Prepare the work area as for any call: Initialise; for the public entry set
//      settings.record_level before ParseCommandText (the record layout of every record is
//      then its 2-byte length and its data); AllocateWorkMemory. A caller that filters on the
//      way out (steps.filter) sets ctx.dup.fold to the summary fields' fold, as the frame does.
//   2. StartRecordSort(ctx, steps): record-level mode on, the first storage chunk ready.
//   3. PassRecord(ctx, data, n) for every record, in input order.
//   4. TakeRecord(ctx, &target) until it answers kNoneLeft; each kRecord leaves the record's
//      data bytes in target.data and their number in target.length.
//   5. After kNoneLeft the runs are closed and deleted; the caller writes whatever it still
//      has and terminates the call (Terminate, which also gives the work memory back).
//      EndRecordSort abandons the sort at any point once StartRecordSort has succeeded.
//
// While the sort works (in every function below) the settings say record_level and the MS
// record format, so that keys, conditions and duplicate keys are located in the data of the
// stored records and the runs are read back as such records; the caller's own file type and
// layout are put back before each function returns. A caller that rewrote its keys (the tag
// run) does so before its first PassRecord.
//
// Every function returns false (or kFailed) with ctx.status set where it failed; nothing here
// clears record-level mode on failure, that is the caller's decision.
#pragma once

#include <cstdint>

#include "engine/state/work_area.h"

namespace engine {

// REQUIRES: the work area prepared (initialised, the command text parsed, the work memory
// allocated, as above). Cannot fail today; false with the status set when the first storage
// chunk cannot be mapped.
[[nodiscard]] bool StartRecordSort(WorkArea& ctx, RecordSortSteps steps);

// Stores one record of n data bytes (n may be 0): the next input record number is its RRN.
// A full record table or storage first processes the load (selection, sort, a run or the
// single work file, an intermediate merge). 261 when no sort is active, 262 after the first
// take, 245 when the record does not fit into the empty storage; the statuses of the phases
// it calls.
[[nodiscard]] bool PassRecord(WorkArea& ctx, const uint8_t* data, uint32_t n);

enum class TakeResult : uint8_t {
  kRecord,    // a record is in the target
  kNoneLeft,  // no record is left; the runs are closed and deleted
  kFailed,    // ctx.status says why; the sort stays active, EndRecordSort cleans up
};

// Takes the next record in order into *target. The first take ends the input and processes
// the last load. A record longer than target->capacity is not handed out: 315, with its
// length in target->length; it stays the next record to take, so a take with room enough
// gets it. 261 when no sort is active.
[[nodiscard]] TakeResult TakeRecord(WorkArea& ctx, TakeTarget* target);

// Abandons the sort: closes what it has open and deletes every work file of this call (312
// when one cannot be deleted). Record-level mode ends either way; nothing to do when no sort
// is active.
[[nodiscard]] bool EndRecordSort(WorkArea& ctx);

}  // namespace engine
