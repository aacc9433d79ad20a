// The indexed-file run of FileType BT: the records come from the record manager.
#include "engine/extra/extra_runs.h"

namespace engine {

bool IndexedFileRun(WorkArea& ctx) { return Fail(ctx, Status::kRecordManagerMissing); }

}  // namespace engine
