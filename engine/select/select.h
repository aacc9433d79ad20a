// Selection: the INCL or OMIT list applied to the records of a memory load.
#pragma once

#include "engine/state/work_area.h"

namespace engine {

// Keeps the rows of the RecordTable whose records INCL selects (or OMIT does not), in input
// order; the records stay where they were read. Cannot fail.
void SelectRecords(WorkArea& ctx);

// The same test on one record that is not in a load (the tag run selects each record as it
// reads it): true when the INCL list selects it, or the OMIT list does not.
[[nodiscard]] bool SelectsRecord(const SortSettings& settings, const uint8_t* record,
                                 uint16_t length);

}  // namespace engine
