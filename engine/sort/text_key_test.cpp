// Text keys taken apart for fast comparison: the word-wide letter folding against folding byte
// by byte, and the ordered prefixes and tail comparison of random keys (letters of both
// cases, the bytes around them, zero bytes and bytes from 0x80 up, lengths around the word
// and prefix sizes) against the CHA and ALP rules themselves.
#include "engine/sort/text_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/state/settings.h"
#include "engine/sort/data_types.h"

namespace engine {
namespace {

uint8_t UpperByte(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(TextKey, FoldWordFoldsEveryByteAloneAsTheByteRuleDoes) {
  std::mt19937_64 rng(5);
  for (int position = 0; position < 8; ++position) {
    for (int value = 0; value < 256; ++value) {
      uint64_t word = rng();
      word &= ~(uint64_t{0xFF} << (8 * position));
      word |= uint64_t(value) << (8 * position);
      uint64_t expected = 0;
      for (int i = 0; i < 8; ++i) {
        expected |= uint64_t{UpperByte(static_cast<uint8_t>(word >> (8 * i)))} << (8 * i);
      }
      ASSERT_EQ(FoldWord(word), expected) << "byte " << value << " at " << position;
    }
  }
}

// Keys from a small alphabet, so that long common beginnings are frequent.
std::vector<uint8_t> RandomKey(std::mt19937& rng) {
  static const uint8_t kAlphabet[] = {0x00, 0x01, '@',  'A',  'Z',  '[',  '`', 'a',
                                      'z',  '{',  0x7F, 0x80, 0xC1, 0xE1, 0xFF};
  static const uint32_t kLengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 40};
  std::vector<uint8_t> key(kLengths[rng() % std::size(kLengths)]);
  for (uint8_t& c : key) c = rng() % 4 == 0 ? kAlphabet[rng() % std::size(kAlphabet)] : 'a';
  return key;
}

TEST(TextKey, PrefixesAndTailsOrderKeysAsTheTextRules) {
  SortSettings settings;
  settings.Reset();
  std::mt19937 rng(17);
  for (int i = 0; i < 50000; ++i) {
    const std::vector<uint8_t> a = RandomKey(rng);
    std::vector<uint8_t> b = RandomKey(rng);
    if (rng() % 3 == 0) {  // b begins like a and may end later or differ late
      b = a;
      if (!b.empty() && rng() % 2 == 0) b[rng() % b.size()] = 'A';
      if (rng() % 2 == 0) b.push_back(rng() % 2 == 0 ? 0 : 'b');
    }
    const auto na = static_cast<uint16_t>(a.size());
    const auto nb = static_cast<uint16_t>(b.size());
    for (const bool fold : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "case " << i << (fold ? " ALP" : " CHA"));
      const int rule = Sign(fold ? CompareAlp(settings, a.data(), na, b.data(), nb)
                                 : CompareCha(settings, a.data(), na, b.data(), nb));
      ASSERT_EQ(Sign(CompareTextFrom(a.data(), na, b.data(), nb, 0, fold)), rule);
      for (const bool invert : {false, true}) {
        uint64_t pa[4], pb[4];
        // The bytes behind a key may be read and must not count: a is followed by other
        // bytes that may be read, b by none.
        std::vector<uint8_t> padded = a;
        padded.resize(a.size() + 8, static_cast<uint8_t>(rng()));
        TextPrefixWords<4>(padded.data(), na, fold, invert, padded.data() + padded.size(), pa);
        TextPrefixWords<4>(b.data(), nb, fold, invert, b.data() + nb, pb);
        const auto diff = std::mismatch(pa, pa + 4, pb).first - pa;
        if (diff == 4) {
          // Equal prefixes: the bytes behind them and the lengths decide.
          ASSERT_EQ(Sign(CompareTextFrom(a.data(), na, b.data(), nb, 32, fold)), rule);
        } else {
          ASSERT_EQ(pa[diff] < pb[diff] ? -1 : 1, invert ? -rule : rule);
        }
      }
    }
  }
}

}  // namespace
}  // namespace engine
