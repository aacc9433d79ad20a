// Keys of the numbers-as-text types (NUM, JN) and of the dates and times (DAT, TIM) as ordered
// prefixes: 16 bytes made once per record, kept by the in-memory sort and the merge. When the
// prefixes of two fields differ, they order the fields as the type's rule does. When they are
// equal and whole (PrefixIsWhole), the rule finds the fields equal; otherwise the rule itself
// decides (NUM on text without digits compares the bytes, and a number longer than the prefix
// holds is cut).
#pragma once

#include <cstdint>

#include "engine/state/settings.h"

namespace engine {

// True for the types that NumberPrefix takes.
inline bool HasNumberPrefix(DataType type) {
  return type == DataType::kNum || type == DataType::kJn || type == DataType::kDat ||
         type == DataType::kTim;
}

// The lowest two bits of a prefix tell what it leaves out of its field, in the ascending sense:
// nothing (whole), or characters behind it that make the field smaller or larger than the
// prefix read on in the "0"s it is filled with (below, above; also below where the prefix
// cannot tell). Prefixes whose other bits are equal are ordered by them as the rule orders
// their fields, and a whole prefix stays told apart from the others when all its bits are
// inverted (a descending key, the magnitude of a negative number).
inline constexpr int kClassBits = 2;
inline constexpr uint32_t kPrefixBelow = 0;
inline constexpr uint32_t kPrefixWhole = 1;
inline constexpr uint32_t kPrefixAbove = 3;

// True when the prefix holds its field whole: two fields with equal whole prefixes are equal
// by their rule, and the rule need not be asked. A prefix of NUM's value zero is never whole,
// since text without digits takes it too.
inline bool PrefixIsWhole(const uint64_t* prefix) {
  return ((prefix[1] ^ prefix[1] >> 1) & 1) != 0;
}

// The parts of NumberPrefix, one per type (data_types_decimal.cpp, data_types_date.cpp), in
// the ascending sense.
// NumPrefix answers NumHasNumber for the field as well.
bool NumPrefix(const uint8_t* p, uint16_t length, uint64_t* out);
void JnPrefix(const uint8_t* p, uint16_t length, uint64_t* out);
void DatPrefix(const uint8_t* p, uint16_t length, uint64_t* out);
void TimPrefix(const uint8_t* p, uint16_t length, uint64_t* out);

// True when a NUM field holds a number: after its blanks and sign, at least one character from
// "." to "9". The rule orders the fields that do as their normalised texts, which is an
// ordering of any set of them; a field without one compares as bytes with another such field
// and as a zero with the rest, which orders no set that holds both kinds.
bool NumHasNumber(const uint8_t* p, uint16_t length);

// The prefix of a field of one of those types as two ordered words, the first the higher:
// for two fields, out(a) < out(b) as 128-bit numbers means the rule finds a smaller. Every
// bit is inverted when `invert` (a descending key), so that the smaller prefix always comes
// first. Reads only the field's bytes. False for a NUM field that holds no number
// (NumHasNumber), true otherwise.
inline bool NumberPrefix(DataType type, const uint8_t* p, uint16_t length, bool invert,
                         uint64_t* out) {
  bool number = true;
  switch (type) {
    case DataType::kNum:
      number = NumPrefix(p, length, out);
      break;
    case DataType::kJn:
      JnPrefix(p, length, out);
      break;
    case DataType::kDat:
      DatPrefix(p, length, out);
      break;
    default:
      TimPrefix(p, length, out);
      break;
  }
  if (invert) {
    out[0] = ~out[0];
    out[1] = ~out[1];
  }
  return number;
}

}  // namespace engine
