// The comparison rule of every field data type, one function per type, and the table indexed
// by the DataType code through which TypeCompare dispatches. Each rule answers -1 (field a is
// smaller), 0 or +1 in the natural ascending sense of its type and reads nothing outside the
// two fields it is given.
#pragma once

#include <cstdint>

#include "engine/state/settings.h"
#include "engine/state/type_rule.h"

namespace engine {


// Text rules (data_types_text.cpp).
int CompareAlp(const SortSettings&, const uint8_t*, uint16_t, const uint8_t*, uint16_t);
int CompareAlt(const SortSettings&, const uint8_t*, uint16_t, const uint8_t*, uint16_t);
int CompareCha(const SortSettings&, const uint8_t*, uint16_t, const uint8_t*, uint16_t);
int CompareUse(const SortSettings&, const uint8_t*, uint16_t, const uint8_t*, uint16_t);
int CompareBit(const SortSettings&, const uint8_t*, uint16_t, const uint8_t*, uint16_t);
int CompareCb(const SortSettings&, const uint8_t*, uint16_t, const uint8_t*, uint16_t);

// Binary numbers (data_types_binary.cpp). Fixed-width types compare the width both fields
// have, the smaller of the two lengths.
int CompareBin(const SortSettings&, const uint8_t*, uint16_t, const uint8_t*, uint16_t);
int CompareBr6(const SortSettings&, const uint8_t*, uint16_t, const uint8_t*, uint16_t);
int CompareBr1(const SortSettings&, const uint8_t*, uint16_t, const uint8_t*, uint16_t);
int CompareDp(const SortSettings&, const uint8_t*, uint16_t, const uint8_t*, uint16_t);
int CompareDfp(const SortSettings&, const uint8_t*, uint16_t, const uint8_t*, uint16_t);
int CompareE(const SortSettings&, const uint8_t*, uint16_t, const uint8_t*, uint16_t);
int CompareInt(const SortSettings&, const uint8_t*, uint16_t, const uint8_t*, uint16_t);
int CompareSp(const SortSettings&, const uint8_t*, uint16_t, const uint8_t*, uint16_t);
int CompareWor(const SortSettings&, const uint8_t*, uint16_t, const uint8_t*, uint16_t);
int CompareFi(const SortSettings&, const uint8_t*, uint16_t, const uint8_t*, uint16_t);
int CompareBda(const SortSettings&, const uint8_t*, uint16_t, const uint8_t*, uint16_t);

// Decimal numbers, packed, zoned and as text (data_types_decimal.cpp).
int CompareJn(const SortSettings&, const uint8_t*, uint16_t, const uint8_t*, uint16_t);
int CompareNum(const SortSettings&, const uint8_t*, uint16_t, const uint8_t*, uint16_t);
int ComparePac(const SortSettings&, const uint8_t*, uint16_t, const uint8_t*, uint16_t);
int CompareTs(const SortSettings&, const uint8_t*, uint16_t, const uint8_t*, uint16_t);
int CompareZon(const SortSettings&, const uint8_t*, uint16_t, const uint8_t*, uint16_t);

// Dates and times as text (data_types_date.cpp).
int CompareDat(const SortSettings&, const uint8_t*, uint16_t, const uint8_t*, uint16_t);
int CompareTim(const SortSettings&, const uint8_t*, uint16_t, const uint8_t*, uint16_t);

// The rule of a data type: kTypeRules[static_cast<int>(type)].
extern const TypeRule kTypeRules[kDataTypeCount];

// Byte strings compared unsigned over the common length, the longer one greater when equal
// there: the CHA rule without tab expansion.
int CompareBytes(const uint8_t* a, uint16_t a_length, const uint8_t* b, uint16_t b_length);

// -1, 0 or +1 for a three-way result of any size.
inline int Sign(int v) { return (v > 0) - (v < 0); }

}  // namespace engine
