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
  input = {};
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
