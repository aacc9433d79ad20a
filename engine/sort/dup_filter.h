// The duplicate filter: every record of the final output is offered to it in output order;
// it writes the records the mode keeps through the sink (ctx.dup), holding one back when the
// mode must see the next record first. The frame hands DupOffer and DupEnd to the writer
// (ctx.output.filter) and the writer to the filter (ctx.dup.sink) when a call uses the filter.
#pragma once

#include <cstdint>

#include "engine/state/settings.h"

namespace engine {

struct WorkArea;

// True when the call uses the filter: a duplicate clause (DUPO, DUPE, DUPI, DUPS) or SUM was
// given.
[[nodiscard]] bool DuplicatesActive(const SortSettings& settings);

// Offers the current record. Returns false with the status set when a write fails or the
// record is longer than the hold size (256). The filter writes what it keeps itself.
[[nodiscard]] bool DupOffer(WorkArea& ctx, const uint8_t* record, uint16_t length, uint32_t rrn,
                            uint32_t rba);
// After the last record of the final output: writes the last held record when the mode says so.
[[nodiscard]] bool DupEnd(WorkArea& ctx);

}  // namespace engine
