// The duplicate filter: keeps or drops each record of the final output by its duplicate key.
#include "engine/sort/dup_filter.h"

#include "engine/work_area.h"

namespace engine {

bool DupOffer(WorkArea& ctx, const uint8_t* record, uint16_t length, uint32_t rrn, uint32_t rba) {
  return ctx.dup.sink->Put(ctx, record, length, rrn, rba, 1);
}

bool DupEnd(WorkArea&) { return true; }

}  // namespace engine
