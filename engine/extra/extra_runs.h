// The runs outside the ordinary phases: the indexed-file run of FileType BT and the result
// memory files written at termination.
#pragma once

#include "engine/state/work_area.h"

namespace engine {

// FileType BT reads an indexed file through the record manager. No record manager is
// available on this platform, so the run ends with status 620 (manager not loaded).
[[nodiscard]] bool IndexedFileRun(WorkArea& ctx);

// Writes SRMCOUNT.MEM and SRMSTAT.MEM (one numeric memory variable each, 41 bytes) with the
// records written and the status as they are now. A failure shows one console message and
// never changes the status.
void WriteResultMemoryFiles(WorkArea& ctx);

}  // namespace engine
