// Decimal numbers: packed (PAC) and zoned (ZON) with their sign half-bytes, numeric text with a
// trailing sign (TS), numeric text without a point (JN) and signed decimal text (NUM).
#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/sort/data_types.h"
#include "engine/sort/number_key.h"

namespace engine {

namespace {

// A sign half-byte with an odd number of 1 bits (B, D, 7, ...) is negative.
bool OddHalfByte(uint8_t half) { return (std::popcount(static_cast<unsigned>(half)) & 1) != 0; }

// Positive greater than negative; for equal signs the unsigned compare of `width` bytes,
// reversed for negatives.
int SignMagnitude(bool a_negative, bool b_negative, const uint8_t* a, const uint8_t* b,
                  uint16_t width) {
  if (a_negative != b_negative) return a_negative ? -1 : 1;
  const int c = width == 0 ? 0 : Sign(std::memcmp(a, b, width));
  return a_negative ? -c : c;
}

// A JN field: its sign and its significant characters, what is left after the leading bytes
// up to and including "0" (blanks, zeros, signs, points, commas).
struct JnValue {
  bool negative = false;
  const uint8_t* digits = nullptr;
  uint16_t count = 0;
};

JnValue ReadJn(const uint8_t* p, uint16_t length) {
  JnValue v;
  uint16_t i = 0;
  for (; i < length && p[i] <= '0'; ++i) {
    if (p[i] == '-') v.negative = true;
    if (p[i] == '+') v.negative = false;
  }
  v.digits = p + i;
  v.count = length - i;
  return v;
}

// A NUM field as its normalised text: n "0"s, a ".", n - 1 "0"s, with the run of characters
// between "." and "9" that follows the sign placed so that its k leading digits end just
// before the point. n is the larger field length; the run never reaches past either end of
// the text, so nothing is cut.
struct NumText {
  bool negative = false;
  const uint8_t* run = nullptr;
  uint32_t run_length = 0;  // characters placed (0: the field contributed nothing)
  uint32_t run_start = 0;   // position of the first placed character

  uint8_t At(uint32_t position, uint32_t n) const {
    if (position >= run_start && position - run_start < run_length)
      return run[position - run_start];
    return position == n ? '.' : '0';
  }
};

NumText ReadNum(const uint8_t* p, uint16_t length, uint32_t n) {
  NumText t;
  uint32_t i = 0;
  while (i < length && p[i] == ' ') ++i;
  if (i < length && (p[i] == '-' || p[i] == '+')) {
    t.negative = p[i] == '-';
    ++i;
  }
  uint32_t k = 0;
  while (i + k < length && p[i + k] >= '0' && p[i + k] <= '9') ++k;
  uint32_t m = k;
  while (i + m < length && p[i + m] >= '.' && p[i + m] <= '9') ++m;
  t.run = p + i;
  t.run_length = m;
  t.run_start = n - k;
  return t;
}

// A prefix built from its highest bits down, as one 128-bit number, its lowest kClassBits
// kept apart for the class of the field (PrefixClass).
class PrefixBits {
 public:
  void Put(uint32_t value, int width) {
    free_ -= width;
    v_ |= static_cast<unsigned __int128>(value) << free_;
  }
  // The free bits' whole 4-bit places, from the highest down, each set to `nibble`.
  void FillNibbles(uint32_t nibble) {
    const int places = free() / 4;
    if (places == 0) return;
    unsigned __int128 fill = 0;
    for (int i = 0; i < 4; ++i) fill = fill << 32 | uint32_t{0x11111111u} * nibble;
    if (places < 32) fill &= (static_cast<unsigned __int128>(1) << (4 * places)) - 1;
    free_ -= 4 * places;
    v_ |= fill << free_;
  }
  // Bits left above the class.
  int free() const { return free_ - kClassBits; }
  // The bits put so far, the sign's place cleared.
  unsigned __int128 Magnitude() const { return v_ & ~static_cast<unsigned __int128>(0) >> 1; }
  void PutClass(uint32_t value) { v_ |= value; }
  // Every bit below the highest one inverted: the magnitude of a negative number.
  void InvertBelowSign() { v_ ^= ~static_cast<unsigned __int128>(0) >> 1; }
  void Store(uint64_t* out) const {
    out[0] = static_cast<uint64_t>(v_ >> 64);
    out[1] = static_cast<uint64_t>(v_);
  }

 private:
  unsigned __int128 v_ = 0;
  int free_ = 128;
};

// Where the characters of a NUM field go on behind what its prefix holds, against the "0"s
// that the prefix is filled with: the first character that is no "0" decides.
uint32_t TailClass(const uint8_t* c, const uint8_t* end, bool point_follows) {
  for (; c < end; ++c) {
    if (*c != '0') return *c < '0' ? kPrefixBelow : kPrefixAbove;
  }
  return point_follows ? kPrefixBelow : kPrefixWhole;
}

// Integer parts of NUM with this many significant digits or more share one prefix.
constexpr uint32_t kNumLongInteger = 63;

}  // namespace

// A NUM field orders by its sign, then by its integer digits without leading zeros (fewer
// digits first, then the digits), then by the characters after them compared as a text that
// goes on in "0"s, "." standing for none: the normalised texts of the rule compare so
// whatever their width. The prefix holds the sign bit (set for a positive field), the count
// of integer digits in 6 bits (63 for 63 and more, the rest then left 0), then 29 characters
// of digits and what follows them, each as its distance from "." in 4 bits, and last the
// class of what is left behind them; the bits after the sign are inverted for a negative
// field. Text without digits reads as a zero: the rule compares two such fields as bytes, so
// a prefix of the value zero is never whole.
bool NumPrefix(const uint8_t* p, uint16_t length, uint64_t* out) {
  const NumText t = ReadNum(p, length, length);
  const uint32_t digits = length - t.run_start;
  uint32_t zeros = 0;
  while (zeros < digits && t.run[zeros] == '0') ++zeros;
  const uint32_t integer = digits - zeros;
  PrefixBits bits;
  bits.Put(t.negative ? 0 : 1, 1);
  uint32_t tail = kPrefixBelow;
  if (integer >= kNumLongInteger) {
    bits.Put(kNumLongInteger, 6);
  } else {
    bits.Put(integer, 6);
    const uint8_t* c = t.run + zeros;
    const uint8_t* end = t.run + t.run_length;
    for (; c < end && bits.free() >= 4; ++c) bits.Put(*c - '.', 4);
    // Nothing after the digits: the point, then "0"s.
    bool point_follows = digits == t.run_length;
    if (point_follows && bits.free() >= 4) {
      bits.Put(0, 4);
      point_follows = false;
    }
    tail = TailClass(c, end, point_follows);
    bits.FillNibbles('0' - '.');
  }
  // The value zero, which a field without digits takes as well.
  static const unsigned __int128 kZero = [] {
    PrefixBits z;
    z.Put(1, 1);
    z.Put(0, 6);
    z.Put(0, 4);
    z.FillNibbles('0' - '.');
    return z.Magnitude();
  }();
  if (t.run_length == 0 || (tail == kPrefixWhole && bits.Magnitude() == kZero)) {
    tail = kPrefixBelow;
  }
  bits.PutClass(tail);
  if (t.negative) bits.InvertBelowSign();
  bits.Store(out);
  return t.run_length != 0;
}

// A JN field: the sign bit (set for a positive field), the count of significant characters
// in 16 bits, then the first 13 of them (0 past the count), and the class: whole for a count
// of up to 13; the bits after the sign inverted for a negative field.
void JnPrefix(const uint8_t* p, uint16_t length, uint64_t* out) {
  const JnValue v = ReadJn(p, length);
  PrefixBits bits;
  bits.Put(v.negative ? 0 : 1, 1);
  bits.Put(v.count, 16);
  uint16_t i = 0;
  for (; bits.free() >= 8; ++i) bits.Put(i < v.count ? v.digits[i] : 0, 8);
  bits.PutClass(v.count <= i ? kPrefixWhole : kPrefixBelow);
  if (v.negative) bits.InvertBelowSign();
  bits.Store(out);
}

int ComparePac(const SortSettings&, const uint8_t* a, uint16_t a_length, const uint8_t* b,
               uint16_t b_length) {
  const uint16_t w = std::min(a_length, b_length);
  if (w == 0) return 0;
  return SignMagnitude(OddHalfByte(a[w - 1] & 0x0F), OddHalfByte(b[w - 1] & 0x0F), a, b, w);
}

int CompareZon(const SortSettings&, const uint8_t* a, uint16_t a_length, const uint8_t* b,
               uint16_t b_length) {
  const uint16_t w = std::min(a_length, b_length);
  if (w == 0) return 0;
  return SignMagnitude(OddHalfByte(a[w - 1] >> 4), OddHalfByte(b[w - 1] >> 4), a, b, w);
}

int CompareTs(const SortSettings&, const uint8_t* a, uint16_t a_length, const uint8_t* b,
              uint16_t b_length) {
  const uint16_t w = std::min(a_length, b_length);
  if (w == 0) return 0;
  return SignMagnitude(a[w - 1] == '-', b[w - 1] == '-', a, b, w - 1);
}

// The counts of significant characters are compared as whole numbers, however many there are.
int CompareJn(const SortSettings&, const uint8_t* a, uint16_t a_length, const uint8_t* b,
              uint16_t b_length) {
  const JnValue va = ReadJn(a, a_length), vb = ReadJn(b, b_length);
  if (va.negative != vb.negative) return va.negative ? -1 : 1;
  int c = 0;
  if (va.count != vb.count) {
    c = va.count < vb.count ? -1 : 1;
  } else if (va.count > 0) {
    c = Sign(std::memcmp(va.digits, vb.digits, va.count));
  }
  return va.negative ? -c : c;
}

bool NumHasNumber(const uint8_t* p, uint16_t length) {
  return ReadNum(p, length, length).run_length != 0;
}

// The normalised texts are as wide as the longer field needs, so a field of any length is
// placed whole; for fields of up to 25 characters that is the text of 2n bytes of the rule.
int CompareNum(const SortSettings& settings, const uint8_t* a, uint16_t a_length, const uint8_t* b,
               uint16_t b_length) {
  const uint32_t n = std::max(a_length, b_length);
  const NumText ta = ReadNum(a, a_length, n), tb = ReadNum(b, b_length, n);
  if (ta.negative != tb.negative) return ta.negative ? -1 : 1;
  if (ta.run_length == 0 && tb.run_length == 0) {
    return CompareCha(settings, a, a_length, b, b_length);
  }
  int c = 0;
  for (uint32_t p = 0; p < 2 * n && c == 0; ++p) {
    const uint8_t ca = ta.At(p, n), cb = tb.At(p, n);
    if (ca != cb) c = ca < cb ? -1 : 1;
  }
  return ta.negative ? -c : c;
}

}  // namespace engine
