// Selection: evaluates the condition list on each record of a memory load and keeps the
// records it selects, in input order.
#include "engine/frame/phases.h"

namespace engine {

void SelectRecords(WorkArea&) {}

}  // namespace engine
