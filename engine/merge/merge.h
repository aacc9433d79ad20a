// The merges: the work files of a sort (in between when they reach the handle budget, at the
// end into the output) and the presorted files of a merge job. Each returns false with the
// status set where it failed; the frame then closes whatever is left open.
#pragma once

#include "engine/state/work_area.h"

namespace engine {

// MERG: the files of the input list, each in key order, into the output file.
[[nodiscard]] bool MergeJob(WorkArea& ctx);
// All work files into the output file; they are deleted after it.
[[nodiscard]] bool FinalMerge(WorkArea& ctx);
// When run_count reaches the handle budget: the later work files into one, which takes the
// place of the first of them.
[[nodiscard]] bool IntermediateMerge(WorkArea& ctx);

}  // namespace engine
