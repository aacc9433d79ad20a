// The reconciliation run: banner, confirmation, the six engine calls with their result lines,
// the report rewrites and the removal of the intermediate files.
#pragma once

#include "platform/machine.h"

namespace driver {

// Runs the whole program on the machine; returns the exit code. Throws RunError when one of the
// program's own file operations fails (main reports it).
int RunReconciliation(platform::Machine& machine);

// The two report rewrites, "CUS.LST" first, then "AUC.LST".
void RewriteConfiguredUnprovided(platform::Dos& dos);
void RewriteProvidedUncarried(platform::Dos& dos);

}  // namespace driver
