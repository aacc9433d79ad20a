// Which run outside the ordinary phases a job takes: one line per run in each of the two
// functions, in the same order.
#include "engine/extra/extra_runs.h"

namespace engine {

bool TakesExtraRun(const SortSettings& settings) { return settings.Has(FileType::kBt); }

bool ExtraRun(WorkArea& ctx) { return IndexedFileRun(ctx); }

}  // namespace engine
