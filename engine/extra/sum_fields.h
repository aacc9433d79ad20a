// Summary fields (SUM): the duplicate filter holds the first record of each group of records
// with equal sort keys and folds every further record of the group into it, field by field:
// the total (ADD), the smallest or largest value (MIN, MAX), the first or the last (FIR, LAS).
#pragma once

#include <cstdint>

namespace engine {

struct WorkArea;

// Folds the SUM fields of `current` into `held`, in the order they were written; `held` is the
// held copy of the group's first record (same sort keys). Each field is located in both
// records and cut at their ends; only bytes of the held field are written, never the rest of
// the held record or anything past it. Cannot fail: binary totals wrap, packed and zoned totals
// lose their carry, text totals that do not fit fill the field with "*". It has the shape of
// the filter's fold hook (DupState::fold); the final output sets it.
void FoldSumFields(WorkArea& ctx, const uint8_t* current, uint16_t current_length, uint8_t* held,
                   uint16_t held_length);

}  // namespace engine
