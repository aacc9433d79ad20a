// Text keys (CHA without tab expansion, ALP) taken apart for fast comparison: their first
// bytes as ordered numbers, kept once per record by the in-memory sort and the merge, and the
// comparison of the bytes behind them. Every answer is the CHA or ALP rule's.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace engine {

// Small letters as capitals in every byte of a word at once (ALP folding); other bytes,
// those from 0x80 up included, are left alone. Each byte is treated alike, whatever the byte
// order of the word.
inline uint64_t FoldWord(uint64_t x) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  const uint64_t low7 = x & (kOnes * 0x7F);
  const uint64_t from_a = low7 + kOnes * (0x80 - 'a');      // top bit set from 'a' up
  const uint64_t past_z = low7 + kOnes * (0x80 - 'z' - 1);  // top bit set from '{' up
  const uint64_t letters = from_a & ~past_z & ~x & (kOnes * 0x80);
  return x - (letters >> 2);  // 0x80 >> 2 is the 0x20 between a small letter and its capital
}

// 8 bytes at p read with the first byte highest.
inline uint64_t LoadOrdered(const uint8_t* p) {
  uint64_t x;
  std::memcpy(&x, p, sizeof x);
  return __builtin_bswap64(x);
}

// kLeadingBytes[n]: the n highest bytes of a word set.
inline constexpr uint64_t kLeadingBytes[9] = {
    0,
    0xFF00000000000000ull,
    0xFFFF000000000000ull,
    0xFFFFFF0000000000ull,
    0xFFFFFFFF00000000ull,
    0xFFFFFFFFFF000000ull,
    0xFFFFFFFFFFFF0000ull,
    0xFFFFFFFFFFFFFF00ull,
    0xFFFFFFFFFFFFFFFFull,
};

// Up to 8 bytes of a key as a number that orders as the bytes do: the first byte highest,
// zero where the key has ended, folded for ALP. When two such numbers differ, they order
// the keys as the rule does (a shorter key is the smaller one where it has ended). The bytes
// up to `limit` may be read (and are then masked off); none beyond it.
inline uint64_t TextPrefix(const uint8_t* p, uint32_t length, bool fold, const uint8_t* limit) {
  uint64_t v;
  if (length >= 8) {
    v = LoadOrdered(p);
  } else if (length == 0) {
    return 0;
  } else if (limit - p >= 8) {
    v = LoadOrdered(p) & kLeadingBytes[length];
  } else {
    v = 0;
    for (uint32_t i = 0; i < length; ++i) v |= uint64_t{p[i]} << (56 - 8 * i);
  }
  return fold ? FoldWord(v) : v;  // folding treats every byte alike, in any byte order
}

// The first 8 * words bytes of a key as ordered numbers (bytes 0-7, 8-15, ...), each inverted
// when `invert` (a descending key, so that the smaller number always comes first). The key's
// memory may be read up to `limit`.
template <uint32_t kWords>
inline void TextPrefixWords(const uint8_t* p, uint32_t length, bool fold, bool invert,
                            const uint8_t* limit, uint64_t* out) {
  const uint64_t flip = invert ? ~uint64_t{0} : 0;
  if (limit - p >= static_cast<ptrdiff_t>(8 * kWords)) {
    // Every word is loaded whole and cut to the key's bytes in it, without a branch on the
    // length: the key's bytes in the words are the first `length` bits * 8 of a mask.
    const int32_t n = static_cast<int32_t>(length);
    // The words are made in registers and stored once: reading back words just stored one by
    // one as wider loads waits for the stores.
    uint64_t words[kWords];
#pragma GCC unroll 8
    for (uint32_t w = 0; w < kWords; ++w) {
      const int32_t bytes = std::clamp(n - static_cast<int32_t>(8 * w), 0, 8);
      words[w] = LoadOrdered(p + 8 * w) & kLeadingBytes[bytes];
      if (fold) words[w] = FoldWord(words[w]);
      out[w] = words[w] ^ flip;
    }
    return;
  }
  for (uint32_t w = 0; w < kWords; ++w) {
    const uint32_t from = 8 * w;
    out[w] = (length > from ? TextPrefix(p + from, length - from, fold, limit) : 0) ^ flip;
  }
}

// The first n bytes of a and b compared unsigned, folded for ALP: < 0, 0 or > 0.
inline int CompareTextBytes(const uint8_t* a, const uint8_t* b, uint32_t n, bool fold) {
  for (; n >= 8; n -= 8, a += 8, b += 8) {
    uint64_t x = LoadOrdered(a), y = LoadOrdered(b);
    if (fold) {
      x = FoldWord(x);
      y = FoldWord(y);
    }
    if (x != y) return x < y ? -1 : 1;
  }
  for (; n > 0; --n, ++a, ++b) {
    uint8_t x = *a, y = *b;
    if (fold) {
      if (x >= 'a' && x <= 'z') x = static_cast<uint8_t>(x - 32);
      if (y >= 'a' && y <= 'z') y = static_cast<uint8_t>(y - 32);
    }
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Two text keys whose first `known` bytes are known to be equal (as far as both reach): the
// bytes after them over the common length, then the longer key is the greater. The CHA rule
// (ALP when folded), in the ascending sense.
inline int CompareTextFrom(const uint8_t* a, uint32_t a_length, const uint8_t* b, uint32_t b_length,
                           uint32_t known, bool fold) {
  const uint32_t common = a_length < b_length ? a_length : b_length;
  if (common > known) {
    const int c = CompareTextBytes(a + known, b + known, common - known, fold);
    if (c != 0) return c;
  }
  return a_length == b_length ? 0 : (a_length < b_length ? -1 : 1);
}

}  // namespace engine
