// The in-memory sort of one memory load by the key list.
#pragma once

#include "engine/state/work_area.h"

namespace engine {

// Sorts the rows of the RecordTable by the key list, equal records in input order; the
// records stay where they were read. The comparison is prepared from the key list first
// (PrepareKeyCompare, compare.h). Cannot fail.
void SortMemoryLoad(WorkArea& ctx);

}  // namespace engine
