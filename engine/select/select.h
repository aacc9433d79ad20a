// Selection: the INCL or OMIT list applied to the records of a memory load.
#pragma once

#include "engine/state/work_area.h"

namespace engine {

// Keeps the rows of the RecordTable whose records INCL selects (or OMIT does not), in input
// order; the records stay where they were read. Cannot fail.
void SelectRecords(WorkArea& ctx);

}  // namespace engine
