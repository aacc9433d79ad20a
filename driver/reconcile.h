// The reconciliation run: banner, confirmation, the six engine calls with their result lines,
// the report rewrites and the removal of the intermediate files.
#pragma once

#include "platform/machine.h"

namespace driver {

// The exit code of a run in which an engine call ended with a status other than 0 (the reports
// are then incomplete). A stopped rewrite ends with kRunErrorExitCode, also 1.
inline constexpr int kIncompleteExitCode = 1;

// Runs the whole program on the machine; returns the exit code: 0 when every call ended with
// status 0 and the reports are complete; kRunErrorExitCode, before any call, when an
// intermediate file of an earlier run is there but cannot be deleted, and when the rewrite
// stops on a failed file operation (both shown with the run time's message).
int RunReconciliation(platform::Machine& machine);

// The two report rewrites, "CUS.LST" first, then "AUC.LST".
void RewriteConfiguredUnprovided(platform::Dos& dos);
void RewriteProvidedUncarried(platform::Dos& dos);

}  // namespace driver
