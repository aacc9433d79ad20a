// Summary fields: a table of folds per function and type (each current record folded in turn
// into the held record, whose neighbouring bytes must stay untouched), the floating-point
// total against the processor's addition, and SUM jobs through sortcall, with groups that
// cross memory loads and work files.
#include "engine/extra/sum_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/command/test_parser.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace engine {
namespace {

using namespace std::string_literals;

constexpr char kGuard[] = "<GUARD>";

// Folds each current record into a copy of `held` and returns the held record's bytes; the
// bytes behind the held record must survive.
std::string Fold(TestParser& parser, const std::string& text, std::string held,
                 const std::vector<std::string>& currents) {
  EXPECT_EQ(parser.Parse(text), Status::kOk) << text;
  const size_t held_length = held.size();
  std::vector<uint8_t> buffer(held.begin(), held.end());
  buffer.insert(buffer.end(), kGuard, kGuard + std::strlen(kGuard));
  for (const std::string& c : currents) {
    std::vector<uint8_t> current(c.begin(), c.end());
    FoldSumFields(parser.ctx(), current.data(), static_cast<uint16_t>(current.size()),
                  buffer.data(), static_cast<uint16_t>(held_length));
  }
  const std::string out(buffer.begin(), buffer.end());
  EXPECT_EQ(out.substr(held_length), kGuard) << text << ": bytes behind the held record";
  return out.substr(0, held_length);
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  for (unsigned char c : bytes) {
    text += digits[c >> 4];
    text += digits[c & 15];
    text += ' ';
  }
  return text;
}

struct Case {
  const char* sum;  // the SUM clause
  std::string held;
  std::vector<std::string> currents;
  std::string expected;
};

TEST(FoldSumFields, TableOfFoldsPerFunctionAndType) {
  const Case cases[] = {
      // Text numbers: right-aligned totals, NUM without trailing zeros, JN with the held
      // field's fraction digits, "*" on overflow and for the rest of the group.
      {"SUM(1,5,NUM)", "    5", {"    7", "   -2"}, "   10"},
      {"SUM(1,6,NUM)", "  1.50", {"  2.50"}, "     4"},
      {"SUM(1,6,JN)", "  1.50", {"  2.50"}, "  4.00"},
      {"SUM(1,4,NUM)", "9999", {"   1"}, "****"},
      {"SUM(1,4,NUM)", "9999", {"   1", "   1", "  -5"}, "****"},
      {"SUM(1,5,NUM)", " 3.25", {"-5.5 "}, "-2.25"},
      {"SUM(1,3,NUM)", "  5", {" -5"}, "  0"},
      {"SUM(1,5,NUM)", " 0.25", {"  0.5"}, "  .75"},
      {"SUM(1,5,NUM)", " 12x5", {"3    "}, "   15"},
      {"SUM(1,4,NUM)", "   1", {"+2  "}, "   3"},
      {"SUM(1,4,NUM)", " -10", {"007 "}, "  -3"},
      {"SUM(1,4,JN)", " 1.0", {"0.06"}, " 1.0"},
      {"SUM(1,4,JN)", " 0.0", {"-.01"}, "  .0"},  // no "-" before digits that are all 0
      {"SUM(1,6,JN)", "    12", {" 0.999"}, "    12"},
      {"SUM(1,3,NUM)", "abc", {"  4"}, "  4"},  // no digits read as 0
      // Binary: wrap-around, least or most significant byte first.
      {"SUM(1,2,INT)", "\xFF\x7F"s, {"\x01\x00"s}, "\x00\x80"s},
      {"SUM(1,2,WOR)", "\xFF\xFF"s, {"\x01\x00"s}, "\x00\x00"s},
      {"SUM(1,4,INT)",
       "\xFE\xFF\xFF\xFF"s,
       {"\x05\x00\x00\x00"s, "\x01\x00\x00\x00"s},
       "\x04\x00\x00\x00"s},
      {"SUM(1,2,FI)", "\x00\xFF"s, {"\x00\x01"s}, "\x01\x00"s},
      {"SUM(1,2,BI)", "\xFF\xFF"s, {"\x00\x01"s}, "\x00\x00"s},
      {"SUM(1,3,FI)", "\x7F\xFF\xFF"s, {"\x00\x00\x01"s}, "\x80\x00\x00"s},
      // Packed decimal: C for a positive sum, D for a negative one and for a zero from
      // different signs; the carry past the digits is lost.
      {"SUM(1,2,PAC)", "\x12\x3C"s, {"\x02\x3D"s}, "\x10\x0C"s},
      {"SUM(1,2,PAC)", "\x12\x3C"s, {"\x12\x3D"s}, "\x00\x0D"s},
      {"SUM(1,2,PAC)", "\x00\x0C"s, {"\x00\x0C"s}, "\x00\x0C"s},
      {"SUM(1,2,PAC)", "\x99\x9C"s, {"\x00\x1C"s}, "\x00\x0C"s},
      {"SUM(1,2,PAC)", "\x00\x1F"s, {"\x00\x2F"s}, "\x00\x3C"s},
      {"SUM(1,2,PAC)", "\x00\x5C"s, {"\x01\x2B"s}, "\x00\x7D"s},
      {"SUM(1,3,PAC)", "\x00\x10\x0D"s, {"\x00\x02\x5D"s, "\x00\x00\x7C"s}, "\x00\x11\x8D"s},
      // Zoned decimal: zones from the current field's first byte, the sign half-byte of the
      // operand whose sign the sum has (the held one's when both have it); 1 is positive.
      {"SUM(1,3,ZON)", "\xF1\xF2\xF3"s, {"\xF0\xF0\xD5"s}, "\xF1\xF1\xF8"s},
      {"SUM(1,3,ZON)", "123", {"\xF0\xF0\xC1"s}, "\xF1\xF2\x34"s},
      {"SUM(1,3,ZON)", "005", {"\xF0\xF1\xD0"s}, "\xF0\xF0\xD5"s},
      {"SUM(1,2,ZON)", "\x31\x15"s, {"01"}, "\x31\x16"s},
      {"SUM(1,2,ZON)", "\xF9\xF9"s, {"\xF0\xF2"s}, "\xF0\xF1"s},
      {"SUM(1,1,ZON)", "\xD4"s, {"\xF6"s}, "\xF2"s},
      // MIN, MAX by the field's data type; FIR keeps, LAS copies.
      {"SUM(MIN,1,2,CHA)", "bb", {"aa", "cc"}, "aa"},
      {"SUM(MAX,1,2,CHA)", "bb", {"aa", "cc", "ca"}, "cc"},
      {"SUM(MAX,1,2,INT)", "\x01\x00"s, {"\xFF\xFF"s}, "\x01\x00"s},
      {"SUM(MIN,1,2,INT)", "\x01\x00"s, {"\xFF\xFF"s, "\x02\x00"s}, "\xFF\xFF"s},
      {"SUM(FIR,1,2,CHA)", "ab", {"cd", "ef"}, "ab"},
      {"SUM(LAS,1,2,CHA)", "ab", {"cd", "ef"}, "ef"},
      // Several fields, in the order written; positions beyond the first.
      {"SUM(1,3,NUM,MAX,5,2,CHA,LAS,8,1,CHA)", "  1 bb A", {"  2 cc B", " 10 aa C"}, " 13 cc C"},
      {"SUM(3,2,WOR)", "k:\x10\x00"s, {"k:\x20\x01"s}, "k:\x30\x01"s},
      // Fields cut at the end of a record: nothing is read or written past either end.
      {"SUM(LAS,1,4,CHA)", "ab", {"wxyz"}, "wx"},
      {"SUM(LAS,1,4,CHA)", "abcd", {"wx"}, "wxcd"},
      {"SUM(1,2,INT)", "\xFF\x00"s, {"\x01"s}, "\x00\x01"s},
      {"SUM(1,4,NUM)", "  9", {" 1"}, " 10"},
      {"SUM(1,3,PAC)", "\x00\x10\x0C"s, {"\x5C"s}, "\x00\x10\x5C"s},
      {"SUM(1,8,E)",
       "\x00\x00\x80\x3F"s,
       {"\x00\x00\x00\x00\x00\x00\xF0\x3F"s},
       "\x00\x00\x80\x3F"s},
      {"SUM(4,3,INT)", "ab", {"abcdef"}, "ab"},
      // A length of 0 is an empty field, not a field number.
      {"SUM(1,0,NUM)", "5,x", {"7,x"}, "5,x"},
  };
  TestParser parser;
  for (const Case& c : cases) {
    const std::string text = "S(1,1,C,A) "s + c.sum;
    EXPECT_EQ(Hex(Fold(parser, text, c.held, c.currents)), Hex(c.expected))
        << text << " held " << Hex(c.held);
  }
}

// In LUS records a byte 252 escapes the next byte: a field that holds one before or after the
// fold keeps its held bytes, the others fold as usual.
TEST(FoldSumFields, LusFieldsWithEscapeBytesKeepTheirHeldBytes) {
  struct LusCase {
    const char* sum;
    std::string held, current, expected;
  };
  const LusCase cases[] = {
      {"SUM(LAS,1,2,CHA)", "ab", "cd", "cd"},
      {"SUM(LAS,1,2,CHA)", "ab", "c\xFC"s, "ab"},
      {"SUM(1,2,WOR)", "\x01\x00"s, "\x02\x00"s, "\x03\x00"s},
      {"SUM(1,2,WOR)", "\xFB\x00"s, "\x01\x00"s, "\xFB\x00"s},  // the total would be 252
  };
  TestParser parser;
  for (const LusCase& c : cases) {
    const std::string text = "S(1,1,C,A) FILETYPE(LUS) "s + c.sum;
    ASSERT_EQ(parser.Parse(text), Status::kOk) << text;
    parser.ctx().settings.lus_format = 0;  // as the header check leaves it for escaped records
    std::string held = c.held;
    FoldSumFields(parser.ctx(), reinterpret_cast<const uint8_t*>(c.current.data()),
                  static_cast<uint16_t>(c.current.size()), reinterpret_cast<uint8_t*>(held.data()),
                  static_cast<uint16_t>(held.size()));
    EXPECT_EQ(Hex(held), Hex(c.expected)) << text << " held " << Hex(c.held);
  }
}

uint32_t SingleBits(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return bits;
}
std::string Single(uint32_t bits) { return std::string(reinterpret_cast<char*>(&bits), 4); }
std::string Double(double v) { return std::string(reinterpret_cast<char*>(&v), 8); }

TEST(FoldSumFields, FloatingPointTotals) {
  TestParser parser;
  struct FloatCase {
    uint32_t held, current, expected;
  };
  const FloatCase singles[] = {
      {SingleBits(1.5f), SingleBits(2.25f), SingleBits(3.75f)},
      {SingleBits(-2.5f), SingleBits(1.0f), SingleBits(-1.5f)},
      {SingleBits(1.0f), SingleBits(-1.0f), 0},          // a zero difference is +0
      {SingleBits(2.0f), 0x80000000, SingleBits(2.0f)},  // a zero adds nothing
      {0x80000000, SingleBits(5.0f), SingleBits(5.0f)},  // onto zero: the other one
      {SingleBits(1e30f), SingleBits(1.0f), SingleBits(1e30f)},
      {SingleBits(1.0f), 0x33800000, SingleBits(1.0f)},    // 2^-24: 24 places below
      {0x3F800001, 0x34400000, 0x3F800003},                // half a place rounds up
      {0x00C00000, 0x80800000, 0},                         // the exponent falls to 0
      {SingleBits(3e38f), SingleBits(3e38f), 0x7F800000},  // overflow: infinity
  };
  for (const FloatCase& c : singles) {
    EXPECT_EQ(Hex(Fold(parser, "S(1,1,C,A) SUM(1,4,E)", Single(c.held), {Single(c.current)})),
              Hex(Single(c.expected)))
        << std::hex << c.held << " + " << c.current;
  }
  EXPECT_EQ(Hex(Fold(parser, "S(1,1,C,A) SUM(1,8,E)", Double(0.1), {Double(0.2), Double(-1.5)})),
            Hex(Double(0.1 + 0.2 - 1.5)));
  // Infinities and NaNs add as the processor adds them, in either width.
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float special[][2] = {{inf, 1.0f}, {-2.0f, -inf}, {inf, -inf}, {nan, 3.0f}, {1.0f, nan}};
  for (const auto& pair : special) {
    EXPECT_EQ(Hex(Fold(parser, "S(1,1,C,A) SUM(1,4,E)", Single(SingleBits(pair[0])),
                       {Single(SingleBits(pair[1]))})),
              Hex(Single(SingleBits(pair[0] + pair[1]))))
        << pair[0] << " + " << pair[1];
    EXPECT_EQ(Hex(Fold(parser, "S(1,1,C,A) SUM(1,8,E)", Double(pair[0]), {Double(pair[1])})),
              Hex(Double(double{pair[0]} + double{pair[1]})))
        << pair[0] << " + " << pair[1];
  }
  // A held field shorter than the value stays as it is.
  EXPECT_EQ(Fold(parser, "S(1,1,C,A) SUM(1,4,E)", "abc", {Single(SingleBits(1.0f))}), "abc");
}

// Double totals against the processor's sum: the same away from ties; at a tie (found by the
// exact error of the sum) the neighbour farther from zero; 53 places apart the larger operand.
TEST(FoldSumFields, DoubleTotalsAgreeWithTheProcessor) {
  TestParser parser;
  ASSERT_EQ(parser.Parse("S(1,1,C,A) SUM(1,8,E)"), Status::kOk);
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  int ties = 0;
  for (int i = 0; i < 20000; ++i) {
    const double a = std::ldexp(mantissa(random), exponent(random));
    double b = std::ldexp(mantissa(random), exponent(random));
    if (i % 4 == 0) b = std::ldexp(std::round(std::ldexp(b, 20)), -20);  // shorter fractions
    uint8_t held[8], current[8];
    std::memcpy(held, &a, 8);
    std::memcpy(current, &b, 8);
    FoldSumFields(parser.ctx(), current, 8, held, 8);
    double ours;
    std::memcpy(&ours, held, 8);
    // ilogb of a zero is the smallest int: the distance is taken in 64 bits.
    if (std::abs(int64_t{std::ilogb(a)} - int64_t{std::ilogb(b)}) >= 53) {
      // 53 places or more apart: the larger operand stands unrounded.
      EXPECT_EQ(ours, std::fabs(a) > std::fabs(b) ? a : b) << a << " + " << b;
      continue;
    }
    const double sum = a + b;
    if (sum == 0) {
      EXPECT_TRUE(ours == 0 && !std::signbit(ours)) << a << " + " << b << " gives " << ours;
      continue;
    }
    // The exact error of the rounded sum (two-sum): a tie lies half a place from the sum.
    const double bb = sum - a;
    const double error = (a - (sum - bb)) + (b - bb);
    const double neighbour = std::nextafter(sum, error > 0 ? HUGE_VAL : -HUGE_VAL);
    if (error != 0 && std::fabs(error) == std::fabs(neighbour - sum) / 2) {
      ++ties;
      const double away = std::fabs(neighbour) > std::fabs(sum) ? neighbour : sum;
      EXPECT_EQ(ours, away) << a << " + " << b;
    } else {
      EXPECT_EQ(ours, sum) << a << " + " << b;
    }
  }
  EXPECT_GT(ties, 0) << "the random pairs should include ties";
}

// ---- through sortcall ----

using testing_support::RunProgram;
using testing_support::TempDir;

std::string Lines(long count, long status) {
  auto number = [](long v) { return std::string(9, ' ') + std::to_string(v) + " "; };
  return "NUMBER OF RECORDS = " + number(count) + "\n" + "SORT STATUS       = " + number(status) +
         "\n";
}

std::string RightAligned(const std::string& text, size_t width) {
  return text.size() > width ? std::string(width, '*')
                             : std::string(width - text.size(), ' ') + text;
}

TEST(SumJobs, TheEdgeCasesOfOneGroupThroughSortcall) {
  TempDir dir;
  dir.Write("in",
            "b   5 bb\r\n"
            "a    1 x\r\n"
            "b   7 aa\r\n"
            "b  -2 cc\r\n");
  const auto r = RunProgram("sortcall", {"in", "out", "S(1,1,C,A) SUM(2,4,NUM,MIN,7,2,CHA)"});
  EXPECT_EQ(r.out, Lines(2, 0));
  // The group of one is written unchanged.
  EXPECT_EQ(dir.Read("out"), "a    1 x\r\nb  10 aa\r\n");
}

// Many records over few keys, with little memory: the groups span memory loads and work
// files, and the totals come out of the final merge. Each output line is compared with totals
// taken here; OUTREC reshapes the folded record.
TEST(SumJobs, GroupsAcrossWorkFilesMatchTotalsTakenApart) {
  TempDir dir;
  std::mt19937 random(11);
  std::map<std::string, long> totals;
  std::map<std::string, long> counts;
  std::map<std::string, std::string> last;
  std::string text;
  for (int i = 0; i < 6000; ++i) {
    const std::string key = "k" + std::to_string(random() % 37 + 100);
    const long value = static_cast<long>(random() % 2001) - 1000;
    const std::string tag = std::to_string(random() % 10);
    text += key + RightAligned(std::to_string(value), 8) + tag + "\r\n";
    totals[key] += value;
    ++counts[key];
    last[key] = tag;  // a stable sort keeps the input order in a group
  }
  dir.Write("in", text);
  const std::vector<std::string> small = {"NGLIST_FREE_MEMORY=700", "NGLIST_EMS_PAGES=0",
                                          "NGLIST_OPEN_FILES=12"};
  const auto r = RunProgram(
      "sortcall",
      {"in", "out", "S(1,4,C,A) SUM(5,8,NUM,LAS,13,1,CHA) APOS OUTREC(1,12,'|',13,1,CRLF)"}, "",
      small);
  EXPECT_EQ(r.out, Lines(static_cast<long>(totals.size()), 0));
  std::string expected;
  for (const auto& [key, total] : totals) {
    expected += key + RightAligned(std::to_string(total), 8) + "|" + last[key] + "\r\n";
  }
  EXPECT_EQ(dir.Read("out"), expected);
  EXPECT_EQ(dir.Listing(), "in out ") << "no work file is left behind";
}

}  // namespace
}  // namespace engine
