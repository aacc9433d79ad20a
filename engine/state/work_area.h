// The work area: all the engine's state for one call, reset at the start of every SortCall.
// It holds the settings record and each phase's own state. Phases are functions that take the
// work area by reference; a failing phase sets the status where the failure is found
// (return Fail(ctx, Status::kInputOpen);) and its callers only pass the failure up.
#pragma once

#include "engine/scan/scanner.h"
#include "engine/state/frame_state.h"
#include "engine/state/input_state.h"
#include "engine/state/last_failure.h"
#include "engine/state/read_state.h"
#include "engine/state/record_level_state.h"
#include "engine/state/output_state.h"
#include "engine/state/settings.h"
#include "engine/state/dup_state.h"
#include "engine/state/merge_state.h"
#include "engine/state/sort_state.h"
#include "engine/state/memory_state.h"
#include "nglist/sort_call.h"
#include "nglist/status.h"

namespace platform {
class Machine;
}

namespace engine {

struct WorkArea {
  platform::Machine* machine = nullptr;
  const SortRequest* request = nullptr;
  SortStatus status = Status::kOk;
  SortSettings settings;
  Scanner scan;          // the tokenizer's position in the text being read
  FrameState frame;
  InputState input;      // input names and the open input
  ReadState read;        // the reading phase
  WorkMemory memory;     // work memory, storage chunks, record table
  SortState sort;        // comparison set-up
  DupState dup;          // duplicate filter
  OutputState output;    // output file and buffer
  MergeState merge;      // work-file merges
  LastFailure failure;   // where the parse failed, for the caller's error line
  RecordLevelState record_level;  // the record-level sort between its calls

  // Starts a call on machine m for request r: everything else goes back to its defaults, the
  // read retry budget included, so that nothing of one call is left to the next.
  void Reset(platform::Machine* m, const SortRequest* r);
};

// Sets the status and reports failure: return Fail(ctx, Status::kInputOpen);
[[nodiscard]] inline bool Fail(WorkArea& ctx, SortStatus status) {
  ctx.status = status;
  return false;
}

}  // namespace engine
