// What the frame offers every phase, beneath them all: the phase messages of VERB, the
// terminate-key check of TERM, the names of this call's work files, and the closing of what a
// call left open. Each works on the work area alone and calls no phase.
#pragma once

#include <string>
#include <string_view>

#include "engine/state/work_area.h"

namespace engine {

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

// Deletes every file of this call in the work directory (the base name with any last
// character), the HeaderFile included. False when a deletion fails; the others are still tried.
[[nodiscard]] bool DeleteWorkFiles(WorkArea& ctx);

// Closes every file the work area records as open (the input being read, the inputs of a
// merge pass, the output) without finishing any, so that no handle outlives the call.
void CloseLeftOpen(WorkArea& ctx);

}  // namespace engine
