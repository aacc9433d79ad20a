// Comparison by data type and of records by their keys.
#pragma once

#include <cstdint>

#include "engine/input/field_locate.h"
#include "engine/state/settings.h"
#include "engine/state/sort_state.h"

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

// Comparison of rows a and b of the RecordTable by the key list, every key located afresh,
// then by RRN: < 0 row a comes first, > 0 row b first. Record a is reached through mapping
// window 0, record b through window 1. Two different rows never compare equal (their RRNs
// differ), though a rule that is no ordering (BIT) may answer first-greater both ways.
int KeyCompare(WorkArea& ctx, uint32_t row_a, uint32_t row_b);

// The pieces the sort's specialised comparisons are made of. REQUIRES: PrepareKeyCompare has
// run in this call.
//
// One key on its two located fields, a_end and b_end being the ends of their records (LUS keys
// are compared as copies without their escape bytes); the key's order applied: < 0 the record
// of field a comes first.
int CompareKeyFields(WorkArea& ctx, const PreparedKey& key, FieldView a, const uint8_t* a_end,
                     FieldView b, const uint8_t* b_end);
// Keys first .. count-1, each located afresh in both records; 0 when all of them are equal.
int CompareKeysFrom(WorkArea& ctx, uint16_t first, const uint8_t* a, uint16_t a_length,
                    const uint8_t* b, uint16_t b_length);

}  // namespace engine
