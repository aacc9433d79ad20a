// The runs outside the ordinary phases: jobs whose records do not come from the reading phase
// take one of these in place of the run sequence's cycles. Today that is the indexed-file run
// of FileType BT; each run has a source of its own and a line in the dispatch.
#pragma once

#include "engine/state/work_area.h"

namespace engine {

// True when the job of these settings takes a run of its own instead of the reading cycles.
[[nodiscard]] bool TakesExtraRun(const SortSettings& settings);
// Runs it, after the header steps and in place of the cycles; false with the status set.
// REQUIRES: TakesExtraRun(ctx.settings).
[[nodiscard]] bool ExtraRun(WorkArea& ctx);

// --- the runs ---

// FileType BT: the record files of the input list read through the record manager, sorted
// and selected by the record-level sort, written as FIX records (indexed_file_run.cpp).
[[nodiscard]] bool IndexedFileRun(WorkArea& ctx);

}  // namespace engine
