// The tag run of a TAG job: only a short tag of each input record (its length, its record
// number, its byte address and its key bytes) goes through the record-level sort; the sorted
// tags then read each record again at its byte address, and the full records are written
// through the duplicate filter, the output list and the output buffer with the input's own
// file type. Memory and work files thus carry the keys alone, whatever the records' size.
#pragma once

#include "engine/state/work_area.h"

namespace engine {

// In place of the reading, selecting, sorting, writing and merging phases, after the header
// steps; the frame terminates the call afterwards. False with the status set: 246 a record
// longer than the I/O buffer, 254 a record longer than the TAG number, 322 repositioning the
// input for a refill, 333 positioning it at a tag's byte address, 334 reading the record
// there, 220 closing the input, 231 closing the output; the statuses of the input, the
// record-level sort and the output.
[[nodiscard]] bool TagRun(WorkArea& ctx);

}  // namespace engine
