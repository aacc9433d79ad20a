// Summary fields: folding a further record of a group into the held first record. Each field
// is located in both records by position and length; totals are taken by the field's summable
// type, MIN and MAX compare by its data type, LAS copies, FIR keeps the held bytes.
#include "engine/extra/sum_fields.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "engine/input/field_locate.h"
#include "engine/sort/compare.h"
#include "engine/state/work_area.h"

namespace engine {
namespace {

constexpr uint8_t kLusCounted = 253;
constexpr uint8_t kLusEscape = 252;

// A length of 0 would locate a field number and 65535 would run to a NUL byte: summary fields
// are positions and lengths only, so 0 is an empty field and 65535 a plain length.
FieldView Locate(const SortSettings& s, const uint8_t* record, uint16_t length,
                 const SumField& field) {
  if (field.length == kFieldNumber) return FieldView{record, 0};
  const uint16_t bytes = field.length == kLengthZ ? kLengthZ - 1 : field.length;
  return LocateField(s, record, length, field.start, bytes);
}

// ---- binary totals ----
// The fields are matched byte for byte from their first positions; bytes the current field
// lacks add nothing, and the total never grows past the held field.

void AddLeastFirst(const uint8_t* c, uint16_t lc, uint8_t* h, uint16_t lh) {
  unsigned carry = 0;
  for (uint32_t i = 0; i < lh; ++i) {
    const unsigned v = h[i] + (i < lc ? c[i] : 0u) + carry;
    h[i] = static_cast<uint8_t>(v);
    carry = v >> 8;
  }
}

void AddMostFirst(const uint8_t* c, uint16_t lc, uint8_t* h, uint16_t lh) {
  unsigned carry = 0;
  for (uint32_t i = lh; i-- > 0;) {
    const unsigned v = h[i] + (i < lc ? c[i] : 0u) + carry;
    h[i] = static_cast<uint8_t>(v);
    carry = v >> 8;
  }
}

// ---- floating point (E) ----
// A soft addition with its own rules: exact alignment, rounding half a last place up in
// magnitude, an exponent that falls to 0 gives 0, an exponent that overflows gives infinity.

struct FloatFormat {
  uint16_t bytes;
  int fraction_bits;
  int exponent_bits;
};
constexpr FloatFormat kSingle{4, 23, 8};
constexpr FloatFormat kDouble{8, 52, 11};
constexpr int kGuardBits = 64;

using Wide = unsigned __int128;

uint64_t ReadLittle(const uint8_t* p, uint16_t available, uint16_t bytes) {
  uint64_t v = 0;
  for (uint16_t i = 0; i < bytes && i < available; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}

void WriteLittle(uint64_t v, uint8_t* p, uint16_t bytes) {
  for (uint16_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The processor's sum of two reals given as their bits (Bits holds one Real).
template <typename Real, typename Bits>
uint64_t ProcessorSum(uint64_t a, uint64_t b) {
  return std::bit_cast<Bits>(std::bit_cast<Real>(static_cast<Bits>(a)) +
                             std::bit_cast<Real>(static_cast<Bits>(b)));
}

struct Unpacked {
  bool negative;
  int exponent;          // biased; a subnormal counts as exponent 1
  uint64_t significand;  // with the leading bit of a normal number
};

uint64_t AddFloatBits(const FloatFormat& f, uint64_t held, uint64_t current) {
  const int sign_shift = f.bytes * 8 - 1;
  const uint64_t fraction_mask = (uint64_t{1} << f.fraction_bits) - 1;
  const int max_exponent = (1 << f.exponent_bits) - 1;
  // Zero: the most significant 16-bit word is zero but for its sign.
  auto is_zero = [&](uint64_t v) { return ((v >> (sign_shift - 15)) & 0x7FFF) == 0; };
  auto exponent_of = [&](uint64_t v) {
    return static_cast<int>((v >> f.fraction_bits) & static_cast<uint64_t>(max_exponent));
  };
  if (is_zero(current)) return held;
  if (is_zero(held)) return current;
  if (exponent_of(held) == max_exponent || exponent_of(current) == max_exponent) {
    // Infinities and NaNs take the processor's rules.
    return f.bytes == 8 ? ProcessorSum<double, uint64_t>(held, current)
                        : ProcessorSum<float, uint32_t>(held, current);
  }
  auto unpack = [&](uint64_t v) {
    const int e = exponent_of(v);
    const uint64_t fraction = v & fraction_mask;
    return Unpacked{((v >> sign_shift) & 1) != 0, e == 0 ? 1 : e,
                    e == 0 ? fraction : fraction | (uint64_t{1} << f.fraction_bits)};
  };
  Unpacked big = unpack(held), small = unpack(current);
  const bool current_bigger = small.exponent > big.exponent;
  if (current_bigger) std::swap(big, small);
  const int shift = big.exponent - small.exponent;
  // The smaller operand lies wholly below the last place: the larger-exponent one stands.
  if (shift > f.fraction_bits) return current_bigger ? current : held;
  Wide m_big = Wide{big.significand} << kGuardBits;
  const Wide m_small = (Wide{small.significand} << kGuardBits) >> shift;
  bool negative = big.negative;
  Wide m;
  if (big.negative == small.negative) {
    m = m_big + m_small;
  } else if (m_big >= m_small) {
    m = m_big - m_small;
  } else {
    m = m_small - m_big;
    negative = small.negative;
  }
  if (m == 0) return 0;  // a zero difference is +0
  int exponent = big.exponent;
  const Wide top = Wide{1} << (f.fraction_bits + kGuardBits);
  while (m >= (top << 1)) {
    m >>= 1;
    ++exponent;
  }
  while (m < top) {
    m <<= 1;
    if (--exponent == 0) return 0;
  }
  m += Wide{1} << (kGuardBits - 1);
  uint64_t significand = static_cast<uint64_t>(m >> kGuardBits);
  if (significand >> (f.fraction_bits + 1) != 0) {
    significand >>= 1;
    ++exponent;
  }
  const uint64_t sign = negative ? uint64_t{1} << sign_shift : 0;
  if (exponent >= max_exponent) {
    return sign | (static_cast<uint64_t>(max_exponent) << f.fraction_bits);
  }
  return sign | (static_cast<uint64_t>(exponent) << f.fraction_bits) |
         (significand & fraction_mask);
}

// Double precision for 8-byte fields, single otherwise; a held field too short for the value
// is left as it is, and bytes the current field lacks read as 0.
void AddFloat(const uint8_t* c, uint16_t lc, uint8_t* h, uint16_t lh) {
  const FloatFormat& f = std::max(lc, lh) == 8 ? kDouble : kSingle;
  if (lh < f.bytes) return;
  const uint64_t sum = AddFloatBits(f, ReadLittle(h, lh, f.bytes), ReadLittle(c, lc, f.bytes));
  WriteLittle(sum, h, f.bytes);
}

// ---- decimal totals ----
// Both operands are spread into digit arrays (lowest digit first) of the same width; the sum
// replaces the held operand's digits.

// Adds b into a (n digits each); returns whether the sum is negative. The lowest n digits are
// kept. With different signs the smaller magnitude is taken from the larger and the sum has
// the larger one's sign; a zero obtained so counts as negative.
bool AddSignedDigits(uint8_t* a, bool a_negative, const uint8_t* b, bool b_negative, uint32_t n) {
  if (a_negative == b_negative) {
    unsigned carry = 0;
    for (uint32_t j = 0; j < n; ++j) {
      const unsigned v = a[j] + b[j] + carry;
      carry = v >= 10 ? 1 : 0;
      a[j] = static_cast<uint8_t>(v - 10 * carry);
    }
    return a_negative;
  }
  int order = 0;
  for (uint32_t j = n; j-- > 0 && order == 0;) order = a[j] - b[j];
  if (order == 0) {
    std::fill(a, a + n, 0);
    return true;
  }
  const uint8_t* larger = order > 0 ? a : b;
  const uint8_t* smaller = order > 0 ? b : a;
  int borrow = 0;
  for (uint32_t j = 0; j < n; ++j) {
    int v = larger[j] - smaller[j] - borrow;
    borrow = v < 0 ? 1 : 0;
    a[j] = static_cast<uint8_t>(v + 10 * borrow);
  }
  return order > 0 ? a_negative : b_negative;
}

// Digit half-bytes above 9 count as 9.
uint8_t Digit(unsigned half) { return static_cast<uint8_t>(half > 9 ? 9 : half); }

uint8_t* DigitArea(std::vector<uint8_t>& work, uint32_t n) {
  if (work.size() < 2 * size_t{n}) work.resize(2 * size_t{n});
  return work.data();
}

// PAC: every half-byte but the last is a digit; the last is the sign (B, D negative).
uint32_t PackedDigits(uint16_t length) { return length == 0 ? 0 : 2u * length - 1; }
bool PackedNegative(const uint8_t* p, uint16_t length) {
  if (length == 0) return false;
  const unsigned sign = p[length - 1] & 0x0F;
  return sign == 0x0D || sign == 0x0B;
}
// The digits of a packed field into out[0 .. n), lowest first, zeros above its own digits.
void UnpackPacked(const uint8_t* p, uint16_t length, uint8_t* out, uint32_t n) {
  const uint32_t count = PackedDigits(length);
  for (uint32_t j = 0; j < n; ++j) {
    if (j >= count) {
      out[j] = 0;
      continue;
    }
    const uint32_t half = j + 1;  // half-bytes from the right; half 0 is the sign
    const uint8_t byte = p[length - 1 - half / 2];
    out[j] = Digit((half & 1) ? byte >> 4 : byte & 0x0F);
  }
}

void AddPacked(WorkArea& ctx, const uint8_t* c, uint16_t lc, uint8_t* h, uint16_t lh) {
  if (lh == 0) return;
  const uint32_t n = PackedDigits(lh);
  uint8_t* a = DigitArea(ctx.dup.work_current, n);
  uint8_t* b = a + n;
  UnpackPacked(h, lh, a, n);
  UnpackPacked(c, lc, b, n);
  const bool negative = AddSignedDigits(a, PackedNegative(h, lh), b, PackedNegative(c, lc), n);
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t half = j + 1;
    uint8_t& byte = h[lh - 1 - half / 2];
    byte = (half & 1) ? static_cast<uint8_t>((byte & 0x0F) | (a[j] << 4))
                      : static_cast<uint8_t>((byte & 0xF0) | a[j]);
  }
  h[lh - 1] = static_cast<uint8_t>((h[lh - 1] & 0xF0) | (negative ? 0x0D : 0x0C));
}

// ZON: a digit in the low half of every byte, the sign in the high half of the last.
bool ZonedNegativeSign(unsigned sign) {
  return sign == 0x0D || sign == 0x0B || sign == 0x07 || sign == 0x02 || sign == 0x04;
}
void UnpackZoned(const uint8_t* p, uint16_t length, uint8_t* out, uint32_t n) {
  for (uint32_t j = 0; j < n; ++j) out[j] = j < length ? Digit(p[length - 1 - j] & 0x0F) : 0;
}

void AddZoned(WorkArea& ctx, const uint8_t* c, uint16_t lc, uint8_t* h, uint16_t lh) {
  if (lh == 0) return;
  const uint32_t n = lh;
  const unsigned held_sign = h[lh - 1] >> 4;
  const unsigned current_sign = lc > 0 ? c[lc - 1] >> 4 : held_sign;
  const bool held_negative = ZonedNegativeSign(held_sign);
  const bool current_negative = lc > 0 && ZonedNegativeSign(current_sign);
  // The zone of every byte comes from the current field's first byte. A one-byte field's only
  // byte takes the sign, so its zone never shows.
  const unsigned zone = lc > 0 ? c[0] >> 4 : h[0] >> 4;
  uint8_t* a = DigitArea(ctx.dup.work_current, n);
  uint8_t* b = a + n;
  UnpackZoned(h, lh, a, n);
  UnpackZoned(c, lc, b, n);
  const bool negative = AddSignedDigits(a, held_negative, b, current_negative, n);
  for (uint32_t j = 0; j < n; ++j) h[lh - 1 - j] = static_cast<uint8_t>((zone << 4) | a[j]);
  // The sign is that of the operand whose sign the sum has, the held one's when both have it.
  const unsigned sign = negative == held_negative ? held_sign : current_sign;
  h[lh - 1] = static_cast<uint8_t>((sign << 4) | (h[lh - 1] & 0x0F));
}

// NUM and JN: decimal numbers written as text.
struct TextNumber {
  bool negative = false;
  const uint8_t* integer = nullptr;  // the integer digits without leading zeros
  uint32_t integer_digits = 0;
  const uint8_t* fraction = nullptr;
  uint32_t fraction_digits = 0;
};

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Leading blanks, a sign, digits, a point and fraction digits; reading stops at anything else.
TextNumber ReadTextNumber(const uint8_t* p, uint16_t length) {
  TextNumber t;
  uint32_t i = 0;
  while (i < length && p[i] == ' ') ++i;
  if (i < length && (p[i] == '-' || p[i] == '+')) t.negative = p[i++] == '-';
  while (i < length && p[i] == '0') ++i;
  const uint32_t first = i;
  while (i < length && IsDigit(p[i])) ++i;
  t.integer = p + first;
  t.integer_digits = i - first;
  if (i < length && p[i] == '.') {
    const uint32_t from = ++i;
    while (i < length && IsDigit(p[i])) ++i;
    t.fraction = p + from;
    t.fraction_digits = i - from;
  }
  return t;
}

// The number's digits into out[0 .. n), lowest first, with `places` fraction digits.
void SpreadTextNumber(const TextNumber& t, uint32_t places, uint8_t* out, uint32_t n) {
  for (uint32_t j = 0; j < n; ++j) {
    uint8_t d = 0;
    if (j < places) {
      const uint32_t k = places - 1 - j;
      if (k < t.fraction_digits) d = static_cast<uint8_t>(t.fraction[k] - '0');
    } else if (j - places < t.integer_digits) {
      d = static_cast<uint8_t>(t.integer[t.integer_digits - 1 - (j - places)] - '0');
    }
    out[j] = d;
  }
}

void AddText(WorkArea& ctx, bool justified, const uint8_t* c, uint16_t lc, uint8_t* h,
             uint16_t lh) {
  if (lh == 0 || h[0] == '*') return;  // an overflowed total stays so for the whole group
  const TextNumber held = ReadTextNumber(h, lh);
  const TextNumber current = ReadTextNumber(c, lc);
  const uint32_t places = std::max(held.fraction_digits, current.fraction_digits);
  const uint32_t n = places + std::max(held.integer_digits, current.integer_digits) + 1;
  uint8_t* a = DigitArea(ctx.dup.work_current, n);
  uint8_t* b = a + n;
  SpreadTextNumber(held, places, a, n);
  SpreadTextNumber(current, places, b, n);
  const bool negative = AddSignedDigits(a, held.negative, b, current.negative, n);

  // JN keeps the held field's number of fraction digits, dropping further ones; NUM drops
  // trailing zeros.
  uint32_t shown = justified ? held.fraction_digits : places;
  if (!justified) {
    while (shown > 0 && a[places - shown] == 0) --shown;
  }
  uint32_t top = n;
  while (top > places && a[top - 1] == 0) --top;
  const uint32_t integer_digits = top - places;
  bool any_digit = false;
  for (uint32_t j = places - shown; j < top; ++j) any_digit = any_digit || a[j] != 0;
  // A sum whose written digits are all zero is written without "-".
  const bool minus = negative && any_digit;
  const bool lone_zero = integer_digits == 0 && shown == 0;
  const uint32_t text_length =
      (minus ? 1 : 0) + (lone_zero ? 1 : integer_digits) + (shown > 0 ? 1 + shown : 0);
  if (text_length > lh) {
    std::memset(h, '*', lh);
    return;
  }
  std::memset(h, ' ', lh);
  uint8_t* out = h + (lh - text_length);
  if (minus) *out++ = '-';
  if (lone_zero) *out++ = '0';
  for (uint32_t j = top; j-- > places;) *out++ = static_cast<uint8_t>('0' + a[j]);
  if (shown > 0) {
    *out++ = '.';
    for (uint32_t k = 0; k < shown; ++k) *out++ = static_cast<uint8_t>('0' + a[places - 1 - k]);
  }
}

void Add(WorkArea& ctx, SummableType type, const uint8_t* c, uint16_t lc, uint8_t* h, uint16_t lh) {
  switch (type) {
    case SummableType::kInt:
    case SummableType::kWor:
      AddLeastFirst(c, lc, h, lh);
      break;
    case SummableType::kFi:
    case SummableType::kBi:
      AddMostFirst(c, lc, h, lh);
      break;
    case SummableType::kE:
      AddFloat(c, lc, h, lh);
      break;
    case SummableType::kPac:
      AddPacked(ctx, c, lc, h, lh);
      break;
    case SummableType::kZon:
      AddZoned(ctx, c, lc, h, lh);
      break;
    case SummableType::kNum:
      AddText(ctx, false, c, lc, h, lh);
      break;
    case SummableType::kJn:
      AddText(ctx, true, c, lc, h, lh);
      break;
  }
}

// "Copy": the current field's bytes over the held field, never past the held field's end.
void Copy(const uint8_t* c, uint16_t lc, uint8_t* h, uint16_t lh) {
  std::memcpy(h, c, std::min(lc, lh));
}

void FoldField(WorkArea& ctx, const SumField& field, const uint8_t* c, uint16_t lc, uint8_t* h,
               uint16_t lh) {
  switch (field.function) {
    case SumFunction::kFirst:
      break;
    case SumFunction::kLast:
      Copy(c, lc, h, lh);
      break;
    case SumFunction::kMin:
      if (TypeCompare(ctx.settings, field.type, c, lc, h, lh) < 0) Copy(c, lc, h, lh);
      break;
    case SumFunction::kMax:
      if (TypeCompare(ctx.settings, field.type, c, lc, h, lh) > 0) Copy(c, lc, h, lh);
      break;
    case SumFunction::kAdd:
      Add(ctx, field.summable, c, lc, h, lh);
      break;
  }
}

bool HoldsEscape(const uint8_t* p, uint16_t length) {
  return std::memchr(p, kLusEscape, length) != nullptr;
}

}  // namespace

void FoldSumFields(WorkArea& ctx, const uint8_t* current, uint16_t current_length, uint8_t* held,
                   uint16_t held_length) {
  const SortSettings& s = ctx.settings;
  // In LUS records a byte 252 escapes the byte after it: a field that holds one, before or
  // after the fold, could not be written back in place, so it keeps its held bytes.
  const bool escapes = s.Has(FileType::kLus) && s.lus_format != kLusCounted;
  for (uint16_t k = 0; k < s.sum_count; ++k) {
    const SumField& field = s.sum_fields[k];
    const FieldView c = Locate(s, current, current_length, field);
    const FieldView located = Locate(s, held, held_length, field);
    // The located field lies inside the held record, which the caller lets us change.
    uint8_t* h = held + (located.data - held);
    const uint16_t lh = located.length;
    if (!escapes) {
      FoldField(ctx, field, c.data, c.length, h, lh);
      continue;
    }
    if (HoldsEscape(c.data, c.length) || HoldsEscape(h, lh)) continue;
    std::vector<uint8_t>& saved = ctx.dup.work_held;
    if (saved.size() < lh) saved.resize(lh);
    std::memcpy(saved.data(), h, lh);
    FoldField(ctx, field, c.data, c.length, h, lh);
    if (HoldsEscape(h, lh)) std::memcpy(h, saved.data(), lh);
  }
}

}  // namespace engine
