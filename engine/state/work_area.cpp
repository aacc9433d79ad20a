// Reset of the work area at the start of every call.
#include "engine/state/work_area.h"

namespace engine {

void WorkArea::Reset(platform::Machine* m, const SortRequest* r) {
  machine = m;
  request = r;
  status = Status::kOk;
  settings.Reset();
  scan = {};
  frame = {};
  // The read retry budget is not the call's: its count outlives the reset.
  const int read_retries_made = input.read_retries_made;
  input = {};
  input.read_retries_made = read_retries_made;
  read = {};
  memory = {};
  sort = {};
  dup = {};
  output = {};
  merge = {};
  failure = {};
  record_level = {};
}

}  // namespace engine
