// Comparison by data type and of records by their keys.
#pragma once

#include <cstdint>

#include "engine/settings.h"

namespace engine {

struct WorkArea;

// Type comparison: < 0 when field a is smaller, 0 when equal, > 0 when greater, in the
// natural ascending sense of the type (the key order is applied by the caller). Reads only
// the bytes of the two fields. Used by selection (the operand as field b), the duplicate
// filter (CHA and ALP) and the summary fields.
int TypeCompare(const SortSettings& settings, DataType type, const uint8_t* a, uint16_t a_length,
                const uint8_t* b, uint16_t b_length);

// Prepares the comparison of this call (the specialised path chosen once per call).
void PrepareKeyCompare(WorkArea& ctx);

// Merge comparison of two records by the key list: < 0 a first, 0 equal, > 0 b first; no
// input-order tie-break.
int MergeCompare(WorkArea& ctx, const uint8_t* a, uint16_t a_length, const uint8_t* b,
                 uint16_t b_length);

}  // namespace engine
