// What the frame offers every phase, beneath them all: the phase messages of VERB, the
// terminate-key check of TERM, the names of this call's work files, and the closing of what a
// call left open. Each works on the work area alone and calls no phase.
#pragma once

#include <string>
#include <string_view>

#include "engine/state/work_area.h"
#include "platform/dos/dos.h"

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
// name, suffix), e.g. "SW071542.001"; kHeaderFileSuffix names the HeaderFile. A file this call
// made keeps the base name it was made under.
std::string WorkFileName(const WorkArea& ctx, char suffix);

// With WORK naming a directory: a base name that an entry there already uses (with any
// extension) is moved on to a free one. The current directory was looked at when the name was
// made.
void CheckBaseNameInWorkDirectory(WorkArea& ctx);

// Creates this call's work file of the given suffix as a new file (never following or
// replacing what is there). A name found taken moves the call to a fresh base name (the next
// one, by hundredths of a second, that no entry of the work directory uses) and tries again.
// Returns the DOS error; on success the file counts as made by this call.
[[nodiscard]] uint16_t CreateWorkFile(WorkArea& ctx, char suffix, platform::Handle* handle);
// Deletes this call's work file of the given suffix; returns the DOS error.
[[nodiscard]] uint16_t DeleteWorkFile(WorkArea& ctx, char suffix);
// Gives this call's work file `from` the name of suffix `to` (whose file no longer exists);
// a name taken meanwhile moves the call to a fresh base name. Returns the DOS error.
[[nodiscard]] uint16_t RenameWorkFile(WorkArea& ctx, char from, char to);

// Deletes every file this call made in the work directory and that still exists, by its exact
// name, the HeaderFile included. False when a deletion fails; the others are still tried.
[[nodiscard]] bool DeleteWorkFiles(WorkArea& ctx);

// Closes every file the work area records as open (the input being read, the inputs of a
// merge pass, the output) without finishing any, so that no handle outlives the call.
void CloseLeftOpen(WorkArea& ctx);

}  // namespace engine
