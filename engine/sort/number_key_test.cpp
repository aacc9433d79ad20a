// The ordered prefixes of NUM, JN, DAT and TIM fields against the rules themselves, on random
// pairs of fields built to meet the rules' corners: signs and blanks in front, leading zeros,
// points and slashes, text without digits, digit runs longer than a prefix holds, lengths from
// 0 up. Wherever two prefixes differ, they must order the fields as the rule does; wherever
// they are equal and whole, the rule must find the fields equal.
// NGLIST_PREFIX_PAIRS sets the number of pairs per type for a longer run.
#include "engine/sort/number_key.h"

#include <cstring>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/sort/data_types.h"
#include "engine/state/settings.h"

namespace engine {
namespace {

using Field = std::vector<uint8_t>;

uint64_t PairsPerType() {
  const char* v = std::getenv("NGLIST_PREFIX_PAIRS");
  return v != nullptr ? std::strtoull(v, nullptr, 10) : 1000000;
}

// -1, 0 or +1 for the two prefixes as 128-bit numbers.
int ComparePrefixes(const uint64_t* a, const uint64_t* b) {
  if (a[0] != b[0]) return a[0] < b[0] ? -1 : 1;
  if (a[1] != b[1]) return a[1] < b[1] ? -1 : 1;
  return 0;
}

// A number written as text: blanks and a sign in front, digits (often leading zeros, now and
// then more than 70 of them), a point or slash with more digits, and a tail of other bytes.
Field NumberText(std::mt19937_64& rng) {
  static const char kInner[] = "0123456789../ ,a-+";
  Field f;
  const auto put = [&f](char c) { f.push_back(static_cast<uint8_t>(c)); };
  for (uint64_t i = rng() % 4; i > 0 && rng() % 2 == 0; --i) put(' ');
  switch (rng() % 5) {
    case 0: put('-'); break;
    case 1: put('+'); break;
    default: break;
  }
  const uint64_t shape = rng() % 10;
  if (shape == 0) {
    // Any bytes of the alphabet, digits or none.
    for (uint64_t i = rng() % 12; i > 0; --i) put(kInner[rng() % (sizeof kInner - 1)]);
    return f;
  }
  for (uint64_t i = rng() % 4; i > 0 && rng() % 2 == 0; --i) put('0');
  const uint64_t digits = shape == 1 ? 55 + rng() % 20 : rng() % 6;
  for (uint64_t i = 0; i < digits; ++i) put(static_cast<char>('0' + rng() % (rng() % 2 ? 10 : 2)));
  if (rng() % 2 == 0) {
    put(rng() % 8 == 0 ? '/' : '.');
    const uint64_t fraction = shape == 2 ? 30 + rng() % 10 : rng() % 5;
    for (uint64_t i = 0; i < fraction; ++i) put(static_cast<char>('0' + rng() % (rng() % 2 ? 10 : 2)));
    if (rng() % 6 == 0) put('.');
  }
  if (rng() % 4 == 0) {
    for (uint64_t i = rng() % 3; i > 0; --i) put(kInner[rng() % (sizeof kInner - 1)]);
  }
  return f;
}

// A date or time written by hand: one or two characters around the separators, a two- or
// four-digit year, blanks in front and behind, hours with A or P.
Field DateText(std::mt19937_64& rng, bool time) {
  static const char kPieces[] = "0123456789 /-:aApPx";
  Field f;
  const auto put = [&f](char c) { f.push_back(static_cast<uint8_t>(c)); };
  const auto digit = [&rng] { return static_cast<char>('0' + rng() % 10); };
  if (rng() % 4 == 0) put(' ');
  if (rng() % 8 == 0) {
    for (uint64_t i = rng() % 10; i > 0; --i) put(kPieces[rng() % (sizeof kPieces - 1)]);
    return f;
  }
  if (time) {
    if (rng() % 2) put('1');
    put(digit());
    put(':');
    put(static_cast<char>('0' + rng() % 6));
    put(digit());
    if (rng() % 2) put("aApP"[rng() % 4]);
  } else {
    for (int part = 0; part < 2; ++part) {
      if (rng() % 2) put(digit());
      put(digit());
      put(rng() % 2 ? '/' : '-');
    }
    put(digit());
    put(digit());
    if (rng() % 2) {
      put(digit());
      put(digit());
    }
  }
  if (rng() % 4 == 0) put(' ');
  return f;
}

Field RandomField(DataType type, std::mt19937_64& rng) {
  if (type == DataType::kDat || type == DataType::kTim) return DateText(rng, type == DataType::kTim);
  return NumberText(rng);
}

// A field near another: the same with one byte changed, one byte added or one taken away, so
// that many pairs share their beginnings.
Field Near(const Field& a, std::mt19937_64& rng) {
  static const char kBytes[] = "0123456789.-+ /a";
  Field b = a;
  const uint64_t how = rng() % 3;
  if (how == 0 && !b.empty()) {
    b[rng() % b.size()] = static_cast<uint8_t>(kBytes[rng() % (sizeof kBytes - 1)]);
  } else if (how == 1 || b.empty()) {
    b.push_back(static_cast<uint8_t>(kBytes[rng() % (sizeof kBytes - 1)]));
  } else {
    b.pop_back();
  }
  return b;
}

// A field of the same value as another, more often than not: a leading "0" after the blanks
// and sign, a "0" or a blank behind, a blank in front of a date.
Field SameValue(DataType type, const Field& a, std::mt19937_64& rng) {
  Field b = a;
  if (type == DataType::kDat || type == DataType::kTim) {
    if (rng() % 2) b.insert(b.begin(), ' ');
    if (rng() % 2) b.push_back(rng() % 2 ? ' ' : 'x');
    return b;
  }
  size_t front = 0;
  while (front < b.size() && b[front] == ' ') ++front;
  if (front < b.size() && (b[front] == '-' || b[front] == '+')) ++front;
  if (rng() % 2) b.insert(b.begin() + static_cast<std::ptrdiff_t>(front), '0');
  if (rng() % 2) b.push_back('0');
  return b;
}

std::string Show(const Field& f) { return "\"" + std::string(f.begin(), f.end()) + "\""; }

TEST(NumberKey, PrefixesOrderFieldsAsTheRule) {
  SortSettings settings;
  settings.Reset();
  const uint64_t pairs = PairsPerType();
  for (const DataType type : {DataType::kNum, DataType::kJn, DataType::kDat, DataType::kTim}) {
    const TypeRule rule = kTypeRules[static_cast<int>(type)];
    std::mt19937_64 rng(20261224 + static_cast<int>(type));
    uint64_t decided = 0, by_class = 0, whole_ties = 0;
    for (uint64_t i = 0; i < pairs; ++i) {
      const Field a = RandomField(type, rng);
      const uint64_t pick = rng() % 3;
      const Field b = pick == 0 ? Near(a, rng) : pick == 1 ? SameValue(type, a, rng)
                                                           : RandomField(type, rng);
      uint64_t pa[2], pb[2];
      const bool invert = i % 2 == 1;
      NumberPrefix(type, a.data(), static_cast<uint16_t>(a.size()), invert, pa);
      NumberPrefix(type, b.data(), static_cast<uint16_t>(b.size()), invert, pb);
      const int by_prefix = ComparePrefixes(pa, pb);
      if (by_prefix == 0 && !PrefixIsWhole(pa)) continue;
      const int by_rule = rule(settings, a.data(), static_cast<uint16_t>(a.size()), b.data(),
                               static_cast<uint16_t>(b.size()));
      ASSERT_EQ(by_prefix, invert ? -by_rule : by_rule)
          << "type " << static_cast<int>(type) << ": " << Show(a) << " against " << Show(b)
          << (by_prefix == 0 ? " (equal whole prefixes)" : "");
      if (by_prefix == 0) {
        ++whole_ties;
      } else {
        ++decided;
        if (pa[0] == pb[0] && pa[1] >> kClassBits == pb[1] >> kClassBits) ++by_class;
      }
    }
    // The prefixes must do the work: most pairs of random fields differ in them, and many of
    // the pairs of one value have whole prefixes.
    EXPECT_GT(decided, pairs / 3) << "type " << static_cast<int>(type);
    EXPECT_GT(whole_ties, pairs / 20) << "type " << static_cast<int>(type);
    // Only NUM leaves characters out of a prefix of otherwise equal bits.
    if (type == DataType::kNum) {
      EXPECT_GT(by_class, pairs / 20000);
    }
  }
}

// NUM orders any set of fields that all hold a number: sorted by the rule, no later field may
// precede an earlier one. Fields without a number are what break the order.
TEST(NumberKey, NumOrdersFieldsThatHoldNumbers) {
  SortSettings settings;
  settings.Reset();
  const TypeRule rule = kTypeRules[static_cast<int>(DataType::kNum)];
  const auto compare = [&](const Field& a, const Field& b) {
    return rule(settings, a.data(), static_cast<uint16_t>(a.size()), b.data(),
                static_cast<uint16_t>(b.size()));
  };
  std::mt19937_64 rng(20270103);
  std::vector<Field> fields;
  while (fields.size() < 2000) {
    Field f = NumberText(rng);
    if (NumHasNumber(f.data(), static_cast<uint16_t>(f.size()))) fields.push_back(std::move(f));
    if (rng() % 3 == 0 && !fields.empty()) fields.push_back(Near(fields.back(), rng));
    if (!fields.empty() &&
        !NumHasNumber(fields.back().data(), static_cast<uint16_t>(fields.back().size()))) {
      fields.pop_back();
    }
  }
  std::stable_sort(fields.begin(), fields.end(),
                   [&](const Field& a, const Field& b) { return compare(a, b) < 0; });
  for (size_t i = 0; i < fields.size(); ++i) {
    for (size_t j = i + 1; j < fields.size(); ++j) {
      ASSERT_LE(compare(fields[i], fields[j]), 0) << Show(fields[i]) << " before " << Show(fields[j]);
    }
  }
  struct Case {
    const char* text;
    bool number;
  };
  const Case cases[] = {{"5", true},    {"-0.5", true}, {"  +7x", true}, {".", true},
                        {"", false},    {"  ", false},  {"-", false},    {"abc", false},
                        {"+-5", false}, {" x1", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(NumHasNumber(reinterpret_cast<const uint8_t*>(c.text),
                           static_cast<uint16_t>(std::strlen(c.text))),
              c.number)
        << "\"" << c.text << "\"";
  }
  // Without the condition: "abc" and "abd" are both equal to "0" and differ from each other.
  const Field abc = {'a', 'b', 'c'}, abd = {'a', 'b', 'd'}, zero = {'0'};
  EXPECT_EQ(compare(abc, zero), 0);
  EXPECT_EQ(compare(abd, zero), 0);
  EXPECT_LT(compare(abc, abd), 0);
}

// Pairs the rule finds equal where the prefixes must be equal too, and the corners of the
// encoding: a prefix that wrongly differs here would order equal fields or cut a long number.
TEST(NumberKey, EqualByTheRuleMeansEqualPrefixes) {
  struct Case {
    DataType type;
    const char* a;
    const char* b;
  };
  const Case cases[] = {
      {DataType::kNum, "007", "7"},       {DataType::kNum, "1.50", "1.5"},
      {DataType::kNum, "1.", "1"},        {DataType::kNum, "1.0", "  1"},
      {DataType::kNum, "abc", "0"},       {DataType::kNum, "", "000"},
      {DataType::kNum, "-", "-0"},        {DataType::kNum, "+5x", "5"},
      {DataType::kJn, "  0012", "12"},    {DataType::kJn, "-,.7", "-7"},
      {DataType::kDat, "1/2/99", "01-02-1999"}, {DataType::kTim, "1:05p", "13:05"},
  };
  SortSettings settings;
  settings.Reset();
  for (const Case& c : cases) {
    const auto* a = reinterpret_cast<const uint8_t*>(c.a);
    const auto* b = reinterpret_cast<const uint8_t*>(c.b);
    const auto la = static_cast<uint16_t>(std::strlen(c.a));
    const auto lb = static_cast<uint16_t>(std::strlen(c.b));
    ASSERT_EQ(kTypeRules[static_cast<int>(c.type)](settings, a, la, b, lb), 0) << c.a << " " << c.b;
    uint64_t pa[2], pb[2];
    NumberPrefix(c.type, a, la, false, pa);
    NumberPrefix(c.type, b, lb, false, pb);
    EXPECT_EQ(ComparePrefixes(pa, pb), 0) << c.a << " against " << c.b;
  }
}

// Which prefixes hold their fields whole, in both senses: a whole prefix lets equal fields
// skip the rule, so one called whole wrongly would make fields equal that are not.
TEST(NumberKey, WholePrefixes) {
  struct Case {
    DataType type;
    std::string text;
    bool whole;
  };
  const std::string digits29(29, '7');
  const Case cases[] = {
      {DataType::kNum, "5", true},
      {DataType::kNum, " -12.50", true},
      {DataType::kNum, "+3/4", true},
      {DataType::kNum, "0", false},  // zero: text without digits reads as zero too
      {DataType::kNum, "-0.000", false},
      {DataType::kNum, "abc", false},
      {DataType::kNum, "", false},
      {DataType::kNum, "0." + std::string(27, '0') + "1", true},
      {DataType::kNum, "0." + std::string(28, '0') + "1", false},
      {DataType::kNum, digits29.substr(0, 28), true},  // room left for the point
      {DataType::kNum, digits29, false},                // the point does not fit
      {DataType::kNum, digits29 + ".000", false},
      {DataType::kNum, "7." + std::string(27, '7') + "000000", true},
      {DataType::kNum, "7." + std::string(27, '7') + "00001", false},
      {DataType::kNum, "7." + std::string(27, '7') + "0000.", false},
      {DataType::kNum, std::string(63, '1'), false},
      {DataType::kJn, "  0012", true},
      {DataType::kJn, "-" + std::string(13, '9'), true},
      {DataType::kJn, std::string(14, '9'), false},
      {DataType::kDat, "1/2/99", true},
      {DataType::kTim, "x", true},
  };
  for (const Case& c : cases) {
    for (const bool invert : {false, true}) {
      uint64_t p[2];
      NumberPrefix(c.type, reinterpret_cast<const uint8_t*>(c.text.data()),
                   static_cast<uint16_t>(c.text.size()), invert, p);
      EXPECT_EQ(PrefixIsWhole(p), c.whole) << "\"" << c.text << "\" inverted " << invert;
    }
  }
  // Characters left out that make the field smaller or larger than what the prefix shows
  // order it after or before the field of exactly that prefix, whatever the sign.
  SortSettings settings;
  settings.Reset();
  const TypeRule rule = kTypeRules[static_cast<int>(DataType::kNum)];
  const std::string base = "7." + std::string(27, '7');
  for (const char* sign : {"", "-"}) {
    const std::string exact = sign + base, below = sign + base + "00.", above = sign + base + "1";
    for (const std::string& other : {below, above}) {
      uint64_t pe[2], po[2];
      NumberPrefix(DataType::kNum, reinterpret_cast<const uint8_t*>(exact.data()),
                   static_cast<uint16_t>(exact.size()), false, pe);
      NumberPrefix(DataType::kNum, reinterpret_cast<const uint8_t*>(other.data()),
                   static_cast<uint16_t>(other.size()), false, po);
      EXPECT_EQ(pe[0], po[0]) << other;
      const int by_rule =
          rule(settings, reinterpret_cast<const uint8_t*>(exact.data()),
               static_cast<uint16_t>(exact.size()), reinterpret_cast<const uint8_t*>(other.data()),
               static_cast<uint16_t>(other.size()));
      ASSERT_NE(by_rule, 0) << other;
      EXPECT_EQ(ComparePrefixes(pe, po), by_rule) << exact << " against " << other;
    }
  }
}

}  // namespace
}  // namespace engine
