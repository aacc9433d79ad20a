// The data-type rules: a table of comparisons per type (the documented examples, negative,
// zero, mixed-length and empty fields, the quirks of the rules), and the order of random
// values of the numeric types in their usual encodings checked against the values themselves,
// encoded here independently of the rules (and by GnuCOBOL for packed and zoned decimals when
// it is installed). Every field lies in a heap block of exactly its own size, so that a rule
// reading outside a field is caught by the address sanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/state/settings.h"
#include "engine/sort/compare.h"
#include "tests/support/temp_dir.h"

namespace engine {
namespace {

using namespace std::string_view_literals;
using D = DataType;

// A field in a heap block of exactly its length.
class Field {
 public:
  explicit Field(std::string_view bytes)
      : data_(new uint8_t[bytes.size()]), length_(static_cast<uint16_t>(bytes.size())) {
    std::memcpy(data_.get(), bytes.data(), bytes.size());
  }
  const uint8_t* data() const { return data_.get(); }
  uint16_t length() const { return length_; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  uint16_t length_;
};

int Compare(const SortSettings& s, DataType type, std::string_view a, std::string_view b) {
  const Field fa(a), fb(b);
  const int c = TypeCompare(s, type, fa.data(), fa.length(), fb.data(), fb.length());
  return (c > 0) - (c < 0);
}

std::string Hex(std::string_view bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  return out;
}

// The collating table of the tests: every byte weighs its own value, except the blank (0, so
// skipped) and 'z' (1, so first); read as 128 two-byte codes it lists "zz", "bb", "aa" first.
SortSettings TestSettings() {
  SortSettings s;
  s.Reset();
  s.alt_seq_file[0] = 0xAC;
  for (int v = 0; v < 256; ++v) s.alt_seq_file[9 + v] = static_cast<uint8_t>(v);
  s.alt_seq_file[9 + ' '] = 0;
  s.alt_seq_file[9 + 'z'] = 1;
  const char* codes = "zzbbaa";
  std::memcpy(s.alt_seq_file.data() + 9, codes, 6);
  return s;
}

struct Case {
  DataType type;
  std::string_view a, b;
  int expected;  // sign of the comparison of a with b
};

const Case kCases[] = {
    // CHA: unsigned bytes, the longer greater when equal over the common length.
    {D::kCha, "apple", "apples", -1},
    {D::kCha, "Zebra", "apple", -1},
    {D::kCha, "abc", "abc ", -1},
    {D::kCha, "", "a", -1},
    {D::kCha, "", "", 0},
    {D::kCha, "a", "aa", -1},
    {D::kCha, "b", "abc", 1},
    {D::kCha, "abc", "abc", 0},
    {D::kCha, "\x80", "\x7f", 1},
    {D::kCha, "\x09", "\x10", -1},  // no tab expansion outside PCB records
    // ALP: a-z folded, nothing else.
    {D::kAlp, "apple", "APPLE", 0},
    {D::kAlp, "a{", "A[", 1},
    {D::kAlp, "abc", "ABD", -1},
    {D::kAlp, "ab", "ABC", -1},
    {D::kAlp, "Zebra", "apple", 1},
    {D::kAlp, "\xe0", "\xc0", 1},
    // ALT: weights, blanks skipped, 'z' first.
    {D::kAlt, "A B", "AB", 0},
    {D::kAlt, "AB ", "AB", 0},
    {D::kAlt, "AB", "ABC", -1},
    {D::kAlt, "z", "a", -1},
    {D::kAlt, "  ", "", 0},
    {D::kAlt, " A", "B", -1},
    {D::kAlt, "ABC", "AB  ", 1},
    // BIN: unsigned, most significant byte first, on the width both fields have.
    {D::kBin, "\x01\x00"sv, "\x00\xff"sv, 1},
    {D::kBin, "\xff\xff", "\x01\x00"sv, 1},
    {D::kBin, "\x01\x02\x03", "\x01\x02", 0},
    {D::kBin, "\x01", "\x01\x05", 0},
    {D::kBin, "", "\x01", 0},
    // WOR: unsigned, least significant byte first.
    {D::kWor, "\xff\xff", "\x01\x00"sv, 1},
    {D::kWor, "\x00\x01"sv, "\xff\x00"sv, 1},
    {D::kWor, "\x05\x01", "\x05\x01", 0},
    // INT: two's complement, least significant byte first.
    {D::kInt, "\xff\xff", "\x01\x00"sv, -1},
    {D::kInt, "\x00\x00"sv, "\xff\xff", 1},
    {D::kInt, "\xfe\xff", "\xff\xff", -1},
    {D::kInt, "\x00\x80"sv, "\xff\x7f", -1},
    {D::kInt, "\x01\x00"sv, "\xff\xff\xff\xff", 1},  // on the 2 bytes both have: 1 and -1
    {D::kInt, "\x07", "\x07", 0},
    // FI: two's complement, most significant byte first.
    {D::kFi, "\xff\xff", "\x00\x01"sv, -1},
    {D::kFi, "\x80\x00"sv, "\x7f\xff", -1},
    {D::kFi, "\x00\x02"sv, "\x00\x01"sv, 1},
    // DFP: sign and magnitude, most significant byte first (IEEE single, big-endian here).
    {D::kDfp, "\x3f\x80\x00\x00"sv, "\x40\x00\x00\x00"sv, -1},
    {D::kDfp, "\xbf\x80\x00\x00"sv, "\xc0\x00\x00\x00"sv, 1},
    {D::kDfp, "\xbf\x80\x00\x00"sv, "\x3f\x80\x00\x00"sv, -1},
    {D::kDfp, "\x80\x00\x00\x00"sv, "\x00\x00\x00\x00"sv, -1},  // negative zero below zero
    // E: IEEE, least significant byte first.
    {D::kE, "\x00\x00\x80\x3f"sv, "\x00\x00\x00\x40"sv, -1},
    {D::kE, "\x00\x00\x80\xbf"sv, "\x00\x00\x00\xc0"sv, 1},
    {D::kE, "\x00\x00\x00\x80"sv, "\x00\x00\x00\x00"sv, -1},  // negative zero below zero
    {D::kE, "\x00\x00\x00\x00\x00\x00\xf0\x3f"sv, "\x00\x00\x00\x00\x00\x00\xf0\xbf"sv, 1},
    // SP: 4-byte real, exponent last, sign in the top bit of byte 3.
    {D::kSp, "\x00\x00\x00\x81"sv, "\x00\x00\x00\x82"sv, -1},
    {D::kSp, "\x00\x00\x80\x81"sv, "\x00\x00\x00\x81"sv, -1},
    {D::kSp, "\x00\x00\x80\x81"sv, "\x00\x00\x80\x82"sv, 1},
    {D::kSp, "\x00\x00\x40\x81"sv, "\x00\x00\x00\x81"sv, 1},
    {D::kSp, "\x01\x00\x00\x81"sv, "\x00\x00\x00\x81"sv, 1},
    {D::kSp, "\x00\x00\x00\x00"sv, "\x00\x00\x00\x80"sv, -1},
    // DP: 8-byte real, exponent last, sign in the top bit of byte 7.
    {D::kDp, "\0\0\0\0\0\0\0\x81"sv, "\0\0\0\0\0\0\0\x82"sv, -1},
    {D::kDp, "\0\0\0\0\0\0\x80\x81"sv, "\0\0\0\0\0\0\0\x81"sv, -1},
    {D::kDp, "\0\0\0\0\0\0\x40\x81"sv, "\0\0\0\0\0\0\0\x81"sv, 1},
    {D::kDp, "\x01\0\0\0\0\0\0\x81"sv, "\0\0\0\0\0\0\0\x81"sv, 1},
    {D::kDp, "\x01\0\0\0\0\0\x80\x81"sv, "\0\0\0\0\0\0\x80\x81"sv, -1},
    // BR6: exponent first, sign in the top bit of the last byte.
    {D::kBr6, "\x81\0\0\0\0\0"sv, "\x82\0\0\0\0\0"sv, -1},
    {D::kBr6, "\x81\0\0\0\0\x80"sv, "\x81\0\0\0\0\0"sv, -1},
    {D::kBr6, "\x81\0\0\0\0\x80"sv, "\x82\0\0\0\0\x80"sv, 1},
    {D::kBr6, "\x81\0\0\0\0\x40"sv, "\x81\0\0\0\0\0"sv, 1},
    {D::kBr6, "\x81\x01\0\0\0\0"sv, "\x81\0\0\0\0\0"sv, 1},
    {D::kBr6, "\0\0\0\0\0\0"sv, "\x81\0\0\0\0\0"sv, -1},
    // BR1: sign and exponent in the first byte, then from the last byte down.
    {D::kBr1, "\x41\x00\x80"sv, "\x41\x00\x40"sv, 1},
    {D::kBr1, "\xc1\x00\x80"sv, "\xc1\x00\x40"sv, -1},
    {D::kBr1, "\x42\x00\x00"sv, "\x41\xff\xff"sv, 1},
    {D::kBr1, "\x81\x00\x00"sv, "\x01\x00\x00"sv, -1},
    {D::kBr1, "\x41\x01\x80"sv, "\x41\x00\x80"sv, 1},
    // PAC: the sign half-byte is compared with the digits.
    {D::kPac, "\x01\x2c"sv, "\x01\x2d"sv, 1},
    {D::kPac, "\x01\x2c"sv, "\x01\x3c"sv, -1},
    {D::kPac, "\x01\x2d"sv, "\x01\x3d"sv, 1},
    {D::kPac, "\x00\x0c"sv, "\x00\x1d"sv, 1},
    {D::kPac, "\x01\x2f"sv, "\x01\x2c"sv, 1},      // +12 with sign F above +12 with sign C
    {D::kPac, "\x01\x2b"sv, "\x01\x2d"sv, 1},      // B and D both negative: reversed
    {D::kPac, "\x01\x2a"sv, "\x01\x2d"sv, 1},      // A is positive
    {D::kPac, "\x00\x0d"sv, "\x00\x0c"sv, -1},     // negative zero below zero
    {D::kPac, "\x12\x3c"sv, "\x00\x01\x2c"sv, 1},  // on the 2 bytes both have
    // ZON: the high half of the last byte is the sign.
    {D::kZon, "12", "1\x72", 1},
    {D::kZon, "1\xd2", "1\xc2", -1},
    {D::kZon, "1\x73", "1\x72", -1},
    {D::kZon, "1\xf2", "1\xc2", 1},
    {D::kZon, "1\xb2", "1\xd2", 1},
    {D::kZon, "0\x70", "00", -1},
    // TS: trailing "-".
    {D::kTs, "012+", "012-", 1},
    {D::kTs, "013-", "012-", -1},
    {D::kTs, "012 ", "013+", -1},
    {D::kTs, "000-", "000+", -1},
    {D::kTs, "012+", "012 ", 0},
    // USE: bit-reversed bytes, the second byte of a unit the high half.
    {D::kUse, "\x01\x00"sv, "\x02\x00"sv, 1},
    {D::kUse, "\x00\x01"sv, "\xff\x00"sv, 1},
    {D::kUse, "\x01\x02", "\x01\x02\x03", -1},
    {D::kUse, "\x01", "\x01\x00"sv, -1},
    {D::kUse, "\x80\x80", "\x80\x80", 0},
    // BIT: equal on a common 1 bit, else first-greater, never first-smaller.
    {D::kBit, "\x01", "\x03", 0},
    {D::kBit, "\x01", "\x02", 1},
    {D::kBit, "\x02", "\x01", 1},
    {D::kBit, "\x00"sv, "\x00"sv, 1},
    {D::kBit, "", "\x01", 1},
    // DAT: month, day, year; a two-digit year is of the 1900s.
    {D::kDat, "1/5/1990", "01-05-1990", 0},
    {D::kDat, "01/05/1990", "1/5/1990", 0},
    {D::kDat, "12/31/1989", "01/01/1990", -1},
    {D::kDat, "01/05/90", "01/05/1990", 0},
    {D::kDat, "01/05/05", "01/05/2004", -1},
    {D::kDat, "  1/5/1990", "1/5/1990", 0},
    {D::kDat, "1/5/90 ", "1/5/1990", 0},
    {D::kDat, "19900105", "", 0},
    {D::kDat, "5/1990", "", 1},
    {D::kDat, "1/1/1", "1/1/", 0},
    // TIM: hours and minutes, A and P right after the minutes.
    {D::kTim, "1:30P", "13:30", 0},
    {D::kTim, "12:05A", "00:05", 0},
    {D::kTim, "12:30P", "12:30", 0},
    {D::kTim, "9:15p", "21:15", 0},
    {D::kTim, "11:59A", "12:00P", -1},
    {D::kTim, "1:30 P", "1:30", 0},
    {D::kTim, "1230", "", 0},
    {D::kTim, "", "0:00", -1},
    {D::kTim, " 2:0", "2:00", -1},
    // JN: leading bytes up to "0" skipped, then the count of significant characters.
    {D::kJn, "123", "45", 1},
    {D::kJn, "-123", "45", -1},
    {D::kJn, "-123", "-45", -1},
    {D::kJn, "0045", "45", 0},
    {D::kJn, "  +45", "45", 0},
    {D::kJn, "-0", "0", -1},
    {D::kJn, "-+5", "5", 0},
    {D::kJn, "", "0", 0},
    // NUM: signed decimal text.
    {D::kNum, "7", "07", 0},
    {D::kNum, "+7.0", "7.", 0},
    {D::kNum, "7", "7.", 0},
    {D::kNum, "-3", "2", -1},
    {D::kNum, "12.5", "9.75", 1},
    {D::kNum, "-12.5", "-9.75", -1},
    {D::kNum, "-0", "0", -1},
    {D::kNum, "1,000", "1", 0},
    {D::kNum, "  5", "5", 0},
    {D::kNum, "abc", "abd", -1},  // neither has a digit: by CHA
    {D::kNum, " -abc", "abc", -1},
    {D::kNum, "abc", "1", -1},
    {D::kNum, ".5", "0.4", 1},
    {D::kNum, "100000000000000000000000000000", "99999999999999999999999999999", 1},
    {D::kNum, "0.00000000000000000000000000002", "0.00000000000000000000000000001", 1},
    // CB: codes ranked by their place in the table; units outside it rank 0.
    {D::kCb, "aa", "bb", 1},
    {D::kCb, "bbaa", "bbzz", 1},
    {D::kCb, "aa", "aabb", 0},
    {D::kCb, "yx", "zz", 0},
    {D::kCb, "aab", "aa", 0},
    // BDA: day, month, year low byte first; year, month, day compared.
    {D::kBda, "\x01\x01\xc6\x07"sv, "\x1f\x0c\xc5\x07"sv, 1},
    {D::kBda, "\x1f\x01\xc6\x07"sv, "\x01\x02\xc6\x07"sv, -1},
    {D::kBda, "\x01\x01\x00\x01"sv, "\x01\x01\xff\x00"sv, 1},
    {D::kBda, "\x02\x01"sv, "\x01\x01\x00\x01"sv, 1},  // on the 2 bytes both have
};

TEST(DataTypes, TableOfComparisons) {
  const SortSettings s = TestSettings();
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message()
                 << "type " << int(c.type) << ": " << Hex(c.a) << "| " << Hex(c.b));
    EXPECT_EQ(Compare(s, c.type, c.a, c.b), c.expected);
    // Every rule but BIT answers the mirrored question with the mirrored result.
    if (c.type != D::kBit) {
      EXPECT_EQ(Compare(s, c.type, c.b, c.a), -c.expected);
    }
  }
}

TEST(DataTypes, PcbTextExpandsTabs) {
  SortSettings s = TestSettings();
  s.file_type = FileType::kPcb;
  const Case cases[] = {
      {D::kCha, "\x09", "\x10", 1},         // a tab reads as blanks
      {D::kCha, "a\tb", "a        b", -1},  // equal over the 3 positions: 3 bytes < 10
      {D::kCha, "\tx", "        x", -1},    // the same 2 positions: 2 bytes < 9
      {D::kCha, "\tx", "       !x", -1},    // the eighth blank of the tab below "!"
      {D::kCha, "a\t", "a\t", 0},           // equal fields
      {D::kCha, "x\ty", "x       !", -1},   // the tab's blanks below "!" inside the common 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << Hex(c.a) << "| " << Hex(c.b));
    EXPECT_EQ(Compare(s, c.type, c.a, c.b), c.expected);
    EXPECT_EQ(Compare(s, c.type, c.b, c.a), -c.expected);
  }
}

// --- random values against their own order -------------------------------------------------

std::mt19937_64& Rng() {
  static std::mt19937_64 rng(20240611);
  return rng;
}

// Every pair of the samples must compare as their values do.
template <typename Value>
void CheckOrder(DataType type, const std::vector<std::pair<Value, std::string>>& samples,
                const SortSettings& s = TestSettings()) {
  int failures = 0;
  for (const auto& [va, ea] : samples) {
    for (const auto& [vb, eb] : samples) {
      const int expected = (va > vb) - (va < vb);
      const int got = Compare(s, type, ea, eb);
      if (got != expected && ++failures <= 5) {
        ADD_FAILURE() << "type " << int(type) << ": " << va << " [" << Hex(ea) << "] vs " << vb
                      << " [" << Hex(eb) << "]: got " << got << ", expected " << expected;
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

std::string LittleEndian(uint64_t v, int width) {
  std::string out(width, '\0');
  for (int i = 0; i < width; ++i) out[i] = static_cast<char>(v >> (8 * i));
  return out;
}

std::string Reversed(std::string s) {
  std::reverse(s.begin(), s.end());
  return s;
}

template <typename T>
std::string RawBytes(T v) {
  std::string out(sizeof v, '\0');
  std::memcpy(out.data(), &v, sizeof v);
  return out;
}

// A random non-zero double with a random sign and a binary exponent in [-range, range].
double RandomReal(int range) {
  std::uniform_real_distribution<double> mantissa(1.0, 2.0);
  std::uniform_int_distribution<int> exponent(-range, range);
  const double v = std::ldexp(mantissa(Rng()), exponent(Rng()));
  return (Rng()() & 1) ? -v : v;
}

TEST(DataTypes, RandomIntegersOrderAsTheirValues) {
  for (int width : {1, 2, 4, 8}) {
    SCOPED_TRACE(width);
    const int bits = 8 * width;
    std::vector<std::pair<int64_t, std::string>> sint, sfi;
    std::vector<std::pair<uint64_t, std::string>> swor, sbin;
    std::uniform_int_distribution<uint64_t> any;
    for (int i = 0; i < 150; ++i) {
      uint64_t raw = any(Rng());
      if (bits < 64) raw &= (uint64_t{1} << bits) - 1;
      if (i < 4) raw = i == 0 ? 0 : (i == 1 ? ~uint64_t{0} >> (64 - bits) : uint64_t(i - 2));
      // The signed value of the same bits.
      const int64_t value = bits < 64 && (raw >> (bits - 1)) ? int64_t(raw - (uint64_t{1} << bits))
                                                             : static_cast<int64_t>(raw);
      const std::string le = LittleEndian(raw, width);
      sint.push_back({value, le});
      sfi.push_back({value, Reversed(le)});
      swor.push_back({raw, le});
      sbin.push_back({raw, Reversed(le)});
    }
    CheckOrder(D::kInt, sint);
    CheckOrder(D::kFi, sfi);
    CheckOrder(D::kWor, swor);
    CheckOrder(D::kBin, sbin);
  }
}

TEST(DataTypes, RandomIeeeFloatsOrderAsTheirValues) {
  std::vector<std::pair<double, std::string>> e4, e8, dfp4, dfp8;
  for (int i = 0; i < 200; ++i) {
    const double d = i == 0 ? 0.0 : RandomReal(i < 100 ? 4 : 300);
    const float f = i == 0 ? 0.0f : static_cast<float>(RandomReal(i < 100 ? 4 : 100));
    e4.push_back({f, RawBytes(f)});
    e8.push_back({d, RawBytes(d)});
    dfp4.push_back({f, Reversed(RawBytes(f))});
    dfp8.push_back({d, Reversed(RawBytes(d))});
  }
  CheckOrder(D::kE, e4);
  CheckOrder(D::kE, e8);
  CheckOrder(D::kDfp, dfp4);
  CheckOrder(D::kDfp, dfp8);
}

// The reals with a biased binary exponent byte and a hidden leading mantissa bit whose place
// holds the sign: value = 0.1mmm... (binary) * 2^(exponent - 128); exponent 0 is zero.
struct BiasedReal {
  int exponent;       // biased, 1..255 (0 for zero)
  uint64_t mantissa;  // the fraction's bits below the hidden bit, `bits` of them
  bool negative;
};

BiasedReal Split(double v, int bits) {
  if (v == 0) return {0, 0, false};
  int e = 0;
  const double m = std::frexp(std::fabs(v), &e);  // 0.5 <= m < 1
  const uint64_t all = static_cast<uint64_t>(std::ldexp(m, bits + 1));
  return {e + 128, all & ((uint64_t{1} << bits) - 1), v < 0};
}

// A value whose mantissa fits `bits` + 1 bits exactly.
double RandomExactReal(int bits, int range) {
  std::uniform_int_distribution<uint64_t> frac(0, (uint64_t{1} << bits) - 1);
  std::uniform_int_distribution<int> exponent(-range, range);
  const double m = std::ldexp(double((uint64_t{1} << bits) | frac(Rng())), -(bits + 1));
  const double v = std::ldexp(m, exponent(Rng()));
  return (Rng()() & 1) ? -v : v;
}

TEST(DataTypes, RandomBinaryRealsOrderAsTheirValues) {
  std::vector<std::pair<double, std::string>> sp, dp, br6, br1;
  for (int i = 0; i < 200; ++i) {
    const int range = i < 100 ? 3 : 120;
    {  // SP: 23 fraction bits low byte first, sign in the top bit of byte 3, exponent byte 4
      const double v = i == 0 ? 0 : RandomExactReal(23, range);
      const BiasedReal r = Split(v, 23);
      std::string b = LittleEndian(r.mantissa | uint64_t{r.negative} << 23, 3);
      b += static_cast<char>(r.exponent);
      sp.push_back({v, b});
    }
    {  // DP: 55 fraction bits, sign in the top bit of byte 7, exponent byte 8
      const double v = i == 0 ? 0 : RandomExactReal(52, range);
      const BiasedReal r = Split(v, 55);
      std::string b = LittleEndian(r.mantissa | uint64_t{r.negative} << 55, 7);
      b += static_cast<char>(r.exponent);
      dp.push_back({v, b});
    }
    {  // BR6: exponent byte first, 39 fraction bits, sign in the top bit of the last byte
      const double v = i == 0 ? 0 : RandomExactReal(39, range);
      const BiasedReal r = Split(v, 39);
      std::string b(1, static_cast<char>(r.exponent));
      b += LittleEndian(r.mantissa | uint64_t{r.negative} << 39, 5);
      br6.push_back({v, b});
    }
    {  // BR1: sign and a 7-bit exponent in the first byte, then 56 mantissa bits low first
      const double v = i == 0 ? 0 : RandomExactReal(52, range / 3);
      int e = 0;
      const double m = v == 0 ? 0 : std::frexp(std::fabs(v), &e);
      const uint64_t mantissa = static_cast<uint64_t>(std::ldexp(m, 56));
      std::string b(1, static_cast<char>((v < 0 ? 0x80 : 0) | (v == 0 ? 0 : e + 64)));
      b += LittleEndian(mantissa, 7);
      br1.push_back({v, b});
    }
  }
  CheckOrder(D::kSp, sp);
  CheckOrder(D::kDp, dp);
  CheckOrder(D::kBr6, br6);
  CheckOrder(D::kBr1, br1);
}

// Packed: two digits a byte, the sign half-byte last (C or D). Zoned: one digit a byte, the
// last byte's high half the sign (C or D), the others F.
std::string Packed(int64_t v, int digits) {
  std::string nibbles;
  const std::string text = std::to_string(v < 0 ? -v : v);
  nibbles.assign(digits - text.size(), 0);
  for (char c : text) nibbles += static_cast<char>(c - '0');
  nibbles += static_cast<char>(v < 0 ? 0xD : 0xC);
  if (nibbles.size() % 2) nibbles.insert(nibbles.begin(), 0);
  std::string out;
  for (size_t i = 0; i < nibbles.size(); i += 2) {
    out += static_cast<char>(nibbles[i] << 4 | nibbles[i + 1]);
  }
  return out;
}

std::string Zoned(int64_t v, int digits) {
  const std::string text = std::to_string(v < 0 ? -v : v);
  std::string out(digits - text.size(), '\xf0');
  for (char c : text) out += static_cast<char>(0xF0 | (c - '0'));
  out.back() = static_cast<char>((out.back() & 0x0F) | (v < 0 ? 0xD0 : 0xC0));
  return out;
}

std::vector<int64_t> RandomDecimals(int count, int digits) {
  int64_t limit = 1;
  for (int i = 0; i < digits; ++i) limit *= 10;
  std::uniform_int_distribution<int64_t> any(-(limit - 1), limit - 1);
  std::vector<int64_t> out{0, 1, -1, limit - 1, -(limit - 1)};
  while (static_cast<int>(out.size()) < count) {
    out.push_back(any(Rng()) / static_cast<int64_t>(1 + Rng()() % 1000));
  }
  return out;
}

TEST(DataTypes, RandomDecimalsOrderAsTheirValues) {
  std::vector<std::pair<int64_t, std::string>> pac, zon, ts, jn;
  for (int64_t v : RandomDecimals(200, 9)) {
    pac.push_back({v, Packed(v, 9)});
    zon.push_back({v, Zoned(v, 9)});
    // TS: nine digits and a trailing sign.
    std::string t = std::to_string(v < 0 ? -v : v);
    ts.push_back({v, std::string(9 - t.size(), '0') + t + (v < 0 ? '-' : '+')});
    // JN: the digits, some with leading blanks, zeros or a "+".
    static const char* const kLead[] = {"", "  ", "000", "+", " +0"};
    jn.push_back({v, (v < 0 ? "-" : kLead[Rng()() % 5]) + t});
  }
  CheckOrder(D::kPac, pac);
  CheckOrder(D::kZon, zon);
  CheckOrder(D::kTs, ts);
  CheckOrder(D::kJn, jn);
}

TEST(DataTypes, RandomDecimalTextOrdersAsItsValue) {
  // Values in thousandths, written with and without sign, point, leading blanks and zeros.
  std::vector<std::pair<int64_t, std::string>> num;
  std::uniform_int_distribution<int64_t> any(-99999999, 99999999);
  for (int i = 0; i < 250; ++i) {
    const int64_t v = i < 3 ? i - 1 : any(Rng()) / static_cast<int64_t>(1 + Rng()() % 10000);
    const int64_t a = v < 0 ? -v : v;
    std::string text = std::to_string(a / 1000);
    if (Rng()() % 3 == 0) text = "00" + text;
    const int64_t frac = a % 1000;
    if (frac != 0 || Rng()() % 2) {
      char buf[8];
      std::snprintf(buf, sizeof buf, ".%03lld", static_cast<long long>(frac));
      std::string f = buf;
      while (f.size() > 1 && f.back() == '0' && Rng()() % 2) f.pop_back();
      text += f;
    }
    if (v < 0) {
      text = "-" + text;
    } else if (Rng()() % 4 == 0) {
      text = "+" + text;
    }
    if (Rng()() % 4 == 0) text = "   " + text;
    num.push_back({v, text});
  }
  CheckOrder(D::kNum, num);
}

TEST(DataTypes, RandomDatesAndTimesOrderAsTheirValues) {
  std::vector<std::pair<int, std::string>> dat, tim, bda;
  char buf[32];
  for (int i = 0; i < 200; ++i) {
    const int y = 1900 + static_cast<int>(Rng()() % 200), m = 1 + Rng()() % 12,
              d = 1 + Rng()() % 28;
    const int value = y * 10000 + m * 100 + d;
    // The four ways a date is written here; two-digit years only for the 1900s.
    static const char* const kForms[] = {"%d/%d/%d", "%02d-%02d-%d", "  %d-%02d/%d", "%d/%d/%02d"};
    const int form = y < 2000 ? Rng()() % 4 : Rng()() % 3;
    std::snprintf(buf, sizeof buf, kForms[form], m, d, form == 3 ? y % 100 : y);
    dat.push_back({value, buf});
    const std::string b = {static_cast<char>(d), static_cast<char>(m), static_cast<char>(y & 255),
                           static_cast<char>(y >> 8)};
    bda.push_back({value, b});

    const int h = Rng()() % 24, mi = Rng()() % 60;
    if (Rng()() % 2) {
      std::snprintf(buf, sizeof buf, "%d:%02d", h, mi);
    } else {
      const int h12 = h % 12 == 0 ? 12 : h % 12;
      std::snprintf(buf, sizeof buf, "%d:%02d%c", h12, mi, h < 12 ? "Aa"[i % 2] : "Pp"[i % 2]);
    }
    tim.push_back({h * 60 + mi, buf});
  }
  CheckOrder(D::kDat, dat);
  CheckOrder(D::kBda, bda);
  CheckOrder(D::kTim, tim);
}

// GnuCOBOL writes packed (COMP-3) and zoned (trailing overpunch sign) forms of the same
// numbers; the rules must order its bytes as the numbers.
TEST(DataTypes, PackedAndZonedAsGnuCobolWritesThem) {
  if (std::system("cobc --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "GnuCOBOL (cobc) is not installed";
  }
  testing_support::TempDir dir;
  dir.Write("enc.cob",
            "       IDENTIFICATION DIVISION.\n"
            "       PROGRAM-ID. ENC.\n"
            "       ENVIRONMENT DIVISION.\n"
            "       INPUT-OUTPUT SECTION.\n"
            "       FILE-CONTROL.\n"
            "           SELECT NUMS ASSIGN TO \"nums.txt\"\n"
            "               ORGANIZATION IS LINE SEQUENTIAL.\n"
            "           SELECT CODES ASSIGN TO \"codes.bin\"\n"
            "               ORGANIZATION IS SEQUENTIAL.\n"
            "       DATA DIVISION.\n"
            "       FILE SECTION.\n"
            "       FD NUMS.\n"
            "       01 NUM-LINE PIC X(20).\n"
            "       FD CODES.\n"
            "       01 CODE-REC.\n"
            "          05 CODE-PAC PIC S9(9) COMP-3.\n"
            "          05 CODE-ZON PIC S9(9).\n"
            "       WORKING-STORAGE SECTION.\n"
            "       01 WS-END PIC X VALUE \"N\".\n"
            "       PROCEDURE DIVISION.\n"
            "           OPEN INPUT NUMS OUTPUT CODES.\n"
            "           PERFORM UNTIL WS-END = \"Y\"\n"
            "               READ NUMS\n"
            "                   AT END MOVE \"Y\" TO WS-END\n"
            "                   NOT AT END\n"
            "                       MOVE FUNCTION NUMVAL(NUM-LINE) TO CODE-PAC\n"
            "                       MOVE FUNCTION NUMVAL(NUM-LINE) TO CODE-ZON\n"
            "                       WRITE CODE-REC\n"
            "               END-READ\n"
            "           END-PERFORM.\n"
            "           CLOSE NUMS CODES.\n"
            "           STOP RUN.\n");
  const std::vector<int64_t> values = RandomDecimals(150, 9);
  std::string lines;
  for (int64_t v : values) lines += std::to_string(v) + "\n";
  dir.Write("nums.txt", lines);
  ASSERT_EQ(std::system("cobc -x enc.cob -o enc >cobc.log 2>&1 && ./enc >>cobc.log 2>&1"), 0)
      << dir.Read("cobc.log");
  const std::string codes = dir.Read("codes.bin");
  constexpr size_t kRecord = 5 + 9;
  ASSERT_EQ(codes.size(), values.size() * kRecord);
  std::vector<std::pair<int64_t, std::string>> pac, zon;
  for (size_t i = 0; i < values.size(); ++i) {
    pac.push_back({values[i], codes.substr(i * kRecord, 5)});
    zon.push_back({values[i], codes.substr(i * kRecord + 5, 9)});
  }
  CheckOrder(D::kPac, pac);
  CheckOrder(D::kZon, zon);
}

}  // namespace
}  // namespace engine
