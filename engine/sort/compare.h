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

// True when the rule of a key of this type orders any set of fields: CHA outside PCB records
// (whose tab expansion need not), ALP, and the rules that compare a form built from each field
// on its own (JN, DAT, TIM). NUM orders only fields that hold numbers, which the caller knows.
bool TypeOrdersAnyFields(const SortSettings& settings, DataType type);

// The pieces the specialised comparisons of the in-memory sort and of the merge are made of
// (both choose their comparison once per call from what PrepareKeyCompare found). REQUIRES:
// PrepareKeyCompare has run in this call.
//
// One key on its two located fields, a_end and b_end being the ends of their records (LUS keys
// are compared as copies without their escape bytes, in the work areas of ctx.sort, which the
// next comparison overwrites); the key's order applied: < 0 the record of field a comes first.
int CompareKeyFields(WorkArea& ctx, const PreparedKey& key, FieldView a, const uint8_t* a_end,
                     FieldView b, const uint8_t* b_end);
// The ordered prefix of a NUM, JN, DAT or TIM key's located field, inverted for a descending
// key (number_key.h): where the prefixes of two fields differ they order the records as the
// key does. Reads only the field's bytes. False for a NUM field that holds no number.
bool KeyNumberPrefix(const PreparedKey& key, FieldView f, uint64_t* out);
// True when such a prefix holds its field whole: two fields with equal whole prefixes are
// equal by their key, and the rule need not be asked.
bool KeyNumberPrefixIsWhole(const uint64_t* prefix);
// Keys first .. count-1, each located afresh in both records; 0 when all of them are equal
// (there is no input-order tie-break here).
int CompareKeysFrom(WorkArea& ctx, uint16_t first, const uint8_t* a, uint16_t a_length,
                    const uint8_t* b, uint16_t b_length);

}  // namespace engine
