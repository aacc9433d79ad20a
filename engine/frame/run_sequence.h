// The body of one SortCall: initialise, parse, check names, allocate, check the header,
// retain it, the cycles of reading, selecting, sorting and writing, the merges, and
// termination. Every step reports failure by returning false with the status set; the
// sequence then goes straight to termination. It always ends with the results stored.
#pragma once

#include "engine/state/work_area.h"

namespace engine {

// Runs the job of ctx.request on ctx.machine (the work area already reset) and terminates;
// the results are in ctx.status and ctx.frame.records_written.
void Run(WorkArea& ctx);

// Steps of the sequence with a source of their own (initialise.cpp, name_check.cpp); tests
// call them one by one.
[[nodiscard]] bool Initialise(WorkArea& ctx);
[[nodiscard]] bool CheckNames(WorkArea& ctx);
void Terminate(WorkArea& ctx);

}  // namespace engine
