// Dates and times written as text: each field is turned into a fixed text (YYYYMMDD for DAT,
// HHMM for TIM) and the two texts are compared byte by byte.
#include <array>
#include <cstring>

#include "engine/sort/data_types.h"
#include "engine/sort/number_key.h"

namespace engine {

namespace {

bool IsDateSeparator(uint8_t c) { return c == '/' || c == '-'; }

// Month, then day: one character followed by a separator gets a leading "0", two characters
// followed by one are taken as they are. Anything else stops the date there, the rest of the
// text keeping its "0"s. A two-digit year is taken to be of the 1900s.
std::array<uint8_t, 8> DateText(const uint8_t* p, uint16_t length) {
  std::array<uint8_t, 8> t;
  t.fill('0');
  uint32_t i = 0;
  while (i < length && p[i] == ' ') ++i;
  for (int place : {4, 6}) {
    if (i + 1 < length && IsDateSeparator(p[i + 1])) {
      t[place + 1] = p[i];
      i += 2;
    } else if (i + 2 < length && IsDateSeparator(p[i + 2])) {
      t[place] = p[i];
      t[place + 1] = p[i + 1];
      i += 3;
    } else {
      return t;
    }
  }
  const uint32_t left = length - i;
  if (left >= 4 && p[i + 2] != ' ') {
    std::memcpy(t.data(), p + i, 4);
  } else if (left >= 2) {
    t[0] = '1';
    t[1] = '9';
    t[2] = p[i];
    t[3] = p[i + 1];
  }
  return t;
}

// The hour (one digit before ":" gets a leading "0"), the two characters of the minutes, and a
// P (hours 1 to 11 become 13 to 23) or A (12 becomes 00) right after the minutes, in either
// case. A field without ":" in its second or third place gives four zero bytes.
std::array<uint8_t, 4> TimeText(const uint8_t* p, uint16_t length) {
  std::array<uint8_t, 4> t{};
  uint32_t i = 0;
  while (i < length && p[i] == ' ') ++i;
  if (i + 1 < length && p[i + 1] == ':') {
    t[0] = '0';
    t[1] = p[i];
    i += 2;
  } else if (i + 2 < length && p[i + 2] == ':') {
    t[0] = p[i];
    t[1] = p[i + 1];
    i += 3;
  } else {
    return t;
  }
  for (int place : {2, 3}) {
    if (i < length) t[place] = p[i++];
  }
  if (i >= length) return t;
  const uint8_t marker = p[i] | 0x20;
  const bool twelve = t[0] == '1' && t[1] == '2';
  if (marker == 'p' && !twelve) {
    // 12 added to the hour as text, with the carry into the tens digit.
    t[1] += 2;
    if (t[1] > '9') {
      t[1] -= 10;
      ++t[0];
    }
    ++t[0];
  } else if (marker == 'a' && twelve) {
    t[0] = '0';
    t[1] = '0';
  }
  return t;
}

template <size_t N>
int CompareTexts(const std::array<uint8_t, N>& a, const std::array<uint8_t, N>& b) {
  return Sign(std::memcmp(a.data(), b.data(), N));
}

}  // namespace

// The fixed texts as the highest bytes of the prefix; the rule compares nothing else, so the
// prefix is always whole.
void DatPrefix(const uint8_t* p, uint16_t length, uint64_t* out) {
  const std::array<uint8_t, 8> t = DateText(p, length);
  out[0] = 0;
  for (uint8_t c : t) out[0] = out[0] << 8 | c;
  out[1] = kPrefixWhole;
}

void TimPrefix(const uint8_t* p, uint16_t length, uint64_t* out) {
  const std::array<uint8_t, 4> t = TimeText(p, length);
  out[0] = 0;
  for (uint8_t c : t) out[0] = out[0] << 8 | c;
  out[0] <<= 32;
  out[1] = kPrefixWhole;
}

int CompareDat(const SortSettings&, const uint8_t* a, uint16_t a_length, const uint8_t* b,
               uint16_t b_length) {
  return CompareTexts(DateText(a, a_length), DateText(b, b_length));
}

int CompareTim(const SortSettings&, const uint8_t* a, uint16_t a_length, const uint8_t* b,
               uint16_t b_length) {
  return CompareTexts(TimeText(a, a_length), TimeText(b, b_length));
}

}  // namespace engine
