// Binary numbers: unsigned and two's-complement integers in either byte order, the 4-, 6- and
// 8-byte reals with the exponent in a byte of their own, IEEE floats, and the binary date.
// A fixed-width type compares the width both fields have (the smaller length), so a short
// field is never read beyond its end; with fields of equal length that is the whole field.
#include <algorithm>
#include <cstring>

#include "engine/sort/data_types.h"

namespace engine {

namespace {

constexpr uint8_t kSignBit = 0x80;

uint16_t Width(uint16_t a_length, uint16_t b_length) { return std::min(a_length, b_length); }

// Unsigned compare of bytes from index last down to index first.
int CompareDown(const uint8_t* a, const uint8_t* b, int last, int first) {
  for (int i = last; i >= first; --i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

int CompareUp(const uint8_t* a, const uint8_t* b, uint16_t width) {
  return width == 0 ? 0 : Sign(std::memcmp(a, b, width));
}

// Where a signed type keeps its sign: the top bit of the first or of the last byte of the
// width compared.
enum class SignAt : uint8_t { kFirstByte, kLastByte };

// The order of the signed types. No width compares equal; a positive number is greater than
// a negative one; for equal signs magnitude(a, b, width) decides, reversed for two negatives
// when the encoding keeps the magnitude (kSignMagnitude), not for two's complement. A
// template, so that each rule is one function with its magnitude compare inlined.
template <SignAt kSign, bool kSignMagnitude, typename Magnitude>
inline int CompareSigned(const uint8_t* a, uint16_t a_length, const uint8_t* b, uint16_t b_length,
                         Magnitude magnitude) {
  const uint16_t w = Width(a_length, b_length);
  if (w == 0) return 0;
  const int at = kSign == SignAt::kFirstByte ? 0 : w - 1;
  const bool a_negative = a[at] & kSignBit;
  const bool b_negative = b[at] & kSignBit;
  if (a_negative != b_negative) return a_negative ? -1 : 1;
  const int same = magnitude(a, b, w);
  return (kSignMagnitude && a_negative) ? -same : same;
}

// The magnitudes compared byte by byte over the width: from the first byte up (the most
// significant first), or from the last byte down.
constexpr auto kMagnitudeUp = [](const uint8_t* a, const uint8_t* b, uint16_t w) {
  return CompareUp(a, b, w);
};
constexpr auto kMagnitudeDown = [](const uint8_t* a, const uint8_t* b, uint16_t w) {
  return CompareDown(a, b, w - 1, 0);
};

// Reals with the exponent in the last byte and the sign in the top bit of the byte before it
// (4-byte SP, 8-byte DP): exponent, then that byte without its sign, then the bytes down to
// the first. Fields narrower than the type's size keep the same layout on their own width.
int CompareExponentLast(const uint8_t* a, const uint8_t* b, uint16_t width) {
  if (width == 0) return 0;
  const int e = width - 1;
  const bool a_negative = width >= 2 && (a[e - 1] & kSignBit);
  const bool b_negative = width >= 2 && (b[e - 1] & kSignBit);
  if (a_negative != b_negative) return a_negative ? -1 : 1;
  int c = 0;
  if (a[e] != b[e]) {
    c = a[e] < b[e] ? -1 : 1;
  } else if (width >= 2 && (a[e - 1] & 0x7F) != (b[e - 1] & 0x7F)) {
    c = (a[e - 1] & 0x7F) < (b[e - 1] & 0x7F) ? -1 : 1;
  } else {
    c = CompareDown(a, b, e - 2, 0);
  }
  return a_negative ? -c : c;
}

}  // namespace

int CompareBin(const SortSettings&, const uint8_t* a, uint16_t a_length, const uint8_t* b,
               uint16_t b_length) {
  return kMagnitudeUp(a, b, Width(a_length, b_length));
}

int CompareWor(const SortSettings&, const uint8_t* a, uint16_t a_length, const uint8_t* b,
               uint16_t b_length) {
  return kMagnitudeDown(a, b, Width(a_length, b_length));
}

int CompareInt(const SortSettings&, const uint8_t* a, uint16_t a_length, const uint8_t* b,
               uint16_t b_length) {
  return CompareSigned<SignAt::kLastByte, false>(a, a_length, b, b_length, kMagnitudeDown);
}

int CompareFi(const SortSettings&, const uint8_t* a, uint16_t a_length, const uint8_t* b,
              uint16_t b_length) {
  return CompareSigned<SignAt::kFirstByte, false>(a, a_length, b, b_length, kMagnitudeUp);
}

int CompareDfp(const SortSettings&, const uint8_t* a, uint16_t a_length, const uint8_t* b,
               uint16_t b_length) {
  return CompareSigned<SignAt::kFirstByte, true>(a, a_length, b, b_length, kMagnitudeUp);
}

int CompareE(const SortSettings&, const uint8_t* a, uint16_t a_length, const uint8_t* b,
             uint16_t b_length) {
  return CompareSigned<SignAt::kLastByte, true>(a, a_length, b, b_length, kMagnitudeDown);
}

// Sign in the top bit of the last byte; the exponent (first byte), then the bytes from the last
// down to the second.
int CompareBr6(const SortSettings&, const uint8_t* a, uint16_t a_length, const uint8_t* b,
               uint16_t b_length) {
  return CompareSigned<SignAt::kLastByte, true>(
      a, a_length, b, b_length, [](const uint8_t* x, const uint8_t* y, uint16_t w) {
        return x[0] != y[0] ? (x[0] < y[0] ? -1 : 1) : CompareDown(x, y, w - 1, 1);
      });
}

// Sign and exponent in the first byte; the exponent's seven bits, then the bytes from the last
// down to the second.
int CompareBr1(const SortSettings&, const uint8_t* a, uint16_t a_length, const uint8_t* b,
               uint16_t b_length) {
  return CompareSigned<SignAt::kFirstByte, true>(
      a, a_length, b, b_length, [](const uint8_t* x, const uint8_t* y, uint16_t w) {
        const uint8_t ex = x[0] & 0x7F, ey = y[0] & 0x7F;
        return ex != ey ? (ex < ey ? -1 : 1) : CompareDown(x, y, w - 1, 1);
      });
}

int CompareDp(const SortSettings&, const uint8_t* a, uint16_t a_length, const uint8_t* b,
              uint16_t b_length) {
  return CompareExponentLast(a, b, std::min<uint16_t>(Width(a_length, b_length), 8));
}

int CompareSp(const SortSettings&, const uint8_t* a, uint16_t a_length, const uint8_t* b,
              uint16_t b_length) {
  return CompareExponentLast(a, b, std::min<uint16_t>(Width(a_length, b_length), 4));
}

// Day, month, then the year as a 16-bit number, low byte first; year, month and day compared in
// that order. Bytes beyond a narrower width count as 0 on both sides.
int CompareBda(const SortSettings&, const uint8_t* a, uint16_t a_length, const uint8_t* b,
               uint16_t b_length) {
  const uint16_t w = std::min<uint16_t>(Width(a_length, b_length), 4);
  auto byte = [w](const uint8_t* p, int i) -> uint32_t { return i < w ? p[i] : 0; };
  const uint32_t ka = byte(a, 3) << 24 | byte(a, 2) << 16 | byte(a, 1) << 8 | byte(a, 0);
  const uint32_t kb = byte(b, 3) << 24 | byte(b, 2) << 16 | byte(b, 1) << 8 | byte(b, 0);
  return ka == kb ? 0 : (ka < kb ? -1 : 1);
}

}  // namespace engine
