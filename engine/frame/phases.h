// The phases the run sequence calls, in the order it calls them, and the few operations that
// phases offer one another. Each returns false after setting the status where it failed.
// Where each lives is said beside it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/state/work_area.h"

namespace engine {

// --- frame (engine/frame/) ---
// Shows a phase message when VERB is in force: the text at the message position, a blank,
// the records written (when the written-count flag is set, which it then clears) or else the
// records read, then five blanks.
void ShowPhase(WorkArea& ctx, std::string_view text);
// With TERM: examines every waiting key; the terminate key (after confirmation, when asked)
// stops the job: closes the files, deletes this call's work files, status 299 (312 when a
// deletion fails) and false. Without TERM it returns true at once.
[[nodiscard]] bool BreakCheck(WorkArea& ctx);
// The name of this call's work file with the given suffix character (work directory, base
// name, suffix), e.g. "SW071542.001"; kHeaderFileSuffix names the HeaderFile.
std::string WorkFileName(const WorkArea& ctx, char suffix);

// --- work memory (engine/sort/work_memory.cpp) ---
[[nodiscard]] bool AllocateWorkMemory(WorkArea& ctx);
// Termination steps 3 to 5: expanded memory released (344) and its map restored (345), which
// replace an earlier status; then, unless the status is 222, the DOS block freed (317 only
// when no status is set yet).
void ReleaseWorkMemory(WorkArea& ctx);

// --- input (engine/input/) ---
[[nodiscard]] bool CheckHeader(WorkArea& ctx);       // the header check of the FileType
[[nodiscard]] bool RetainHeader(WorkArea& ctx);      // copies the header into the HeaderFile
[[nodiscard]] bool DeleteHeaderFile(WorkArea& ctx);  // at termination on status 0 (320)
void CloseInputs(WorkArea& ctx);                     // closes any input this call left open

// --- reading phase (engine/input/reading.cpp) ---
[[nodiscard]] bool ReadMemoryLoad(WorkArea& ctx);

// --- selection (engine/select/) ---
void SelectRecords(WorkArea& ctx);

// --- in-memory sort (engine/sort/) ---
void SortMemoryLoad(WorkArea& ctx);

// --- output (engine/output/) ---
// Writes the records of the load to ctx.frame.destination (the output or a new work file).
[[nodiscard]] bool WritingPass(WorkArea& ctx);
void CloseOutputs(WorkArea& ctx);  // closes (does not finish) any output left open

// --- merging (engine/sort/merge.cpp) ---
[[nodiscard]] bool MergeJob(WorkArea& ctx);           // MERG: the input files into the output
[[nodiscard]] bool FinalMerge(WorkArea& ctx);         // all work files into the output
[[nodiscard]] bool IntermediateMerge(WorkArea& ctx);  // when run_count reaches the budget
void CloseMergeInputs(WorkArea& ctx);                 // closes any merge input left open

}  // namespace engine
