// Text rules: CHA (with the tab expansion of PCB records), ALP, ALT through the collating
// table, the two-byte units of USE and CB, and the BIT test.
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/sort/data_types.h"

namespace engine {

namespace {

constexpr uint8_t kTab = 9;
constexpr int kTabWidth = 8;

constexpr uint8_t Upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// Byte values with their bits in reverse order (bit 0 becomes bit 7 and so on).
constexpr std::array<uint8_t, 256> MakeReversed() {
  std::array<uint8_t, 256> t{};
  for (int v = 0; v < 256; ++v) {
    int r = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (v & (1 << bit)) r |= 0x80 >> bit;
    }
    t[v] = static_cast<uint8_t>(r);
  }
  return t;
}
constexpr std::array<uint8_t, 256> kReversed = MakeReversed();

// The tab-expanded text of a field, one position at a time: a TAB stands for 8 blanks. The
// expanded text is never shorter than the field, so a reader never asks for more positions
// than the field has bytes and never reads past it.
class TabExpander {
 public:
  explicit TabExpander(const uint8_t* p) : p_(p) {}
  uint8_t Next() {
    if (blanks_ > 0) {
      --blanks_;
      return ' ';
    }
    const uint8_t c = *p_++;
    if (c != kTab) return c;
    blanks_ = kTabWidth - 1;
    return ' ';
  }

 private:
  const uint8_t* p_;
  int blanks_ = 0;
};

// PCB text: the expanded texts compared over the common length of the unexpanded fields
// (the expansion is cut there); when equal, the unexpanded lengths decide.
int ComparePcbText(const uint8_t* a, uint16_t a_length, const uint8_t* b, uint16_t b_length) {
  const uint16_t n = std::min(a_length, b_length);
  TabExpander ea(a), eb(b);
  for (uint16_t i = 0; i < n; ++i) {
    const uint8_t ca = ea.Next(), cb = eb.Next();
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return Sign(int{a_length} - int{b_length});
}

// A two-byte unit of USE: each byte bit-reversed, the second byte the high half. A field of
// odd length ends in a unit whose high half is 0.
uint16_t UseUnit(const uint8_t* p, uint16_t length, uint16_t unit) {
  const uint32_t at = 2u * unit;
  const uint16_t low = kReversed[p[at]];
  const uint16_t high = at + 1 < length ? kReversed[p[at + 1]] : 0;
  return static_cast<uint16_t>(low | high << 8);
}

// The place of a two-byte unit in the collating table read as 128 codes; 0 when absent.
int CodeRank(const SortSettings& settings, const uint8_t* unit) {
  const uint8_t* codes = settings.alt_seq_file.data() + 9;
  for (int i = 0; i < 128; ++i) {
    if (codes[2 * i] == unit[0] && codes[2 * i + 1] == unit[1]) return i;
  }
  return 0;
}

}  // namespace

int CompareBytes(const uint8_t* a, uint16_t a_length, const uint8_t* b, uint16_t b_length) {
  const uint16_t n = std::min(a_length, b_length);
  if (n > 0) {
    const int c = std::memcmp(a, b, n);
    if (c != 0) return Sign(c);
  }
  return Sign(int{a_length} - int{b_length});
}

int CompareCha(const SortSettings& settings, const uint8_t* a, uint16_t a_length, const uint8_t* b,
               uint16_t b_length) {
  if (settings.Has(FileType::kPcb)) return ComparePcbText(a, a_length, b, b_length);
  return CompareBytes(a, a_length, b, b_length);
}

int CompareAlp(const SortSettings&, const uint8_t* a, uint16_t a_length, const uint8_t* b,
               uint16_t b_length) {
  const uint16_t n = std::min(a_length, b_length);
  for (uint16_t i = 0; i < n; ++i) {
    const uint8_t ca = Upper(a[i]), cb = Upper(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return Sign(int{a_length} - int{b_length});
}

// Bytes of weight 0 are skipped in both fields wherever they stand, so the rule compares the
// sequences of the other weights; the one left with weights when the other has none is greater.
int CompareAlt(const SortSettings& settings, const uint8_t* a, uint16_t a_length, const uint8_t* b,
               uint16_t b_length) {
  uint32_t i = 0, j = 0;
  for (;;) {
    while (i < a_length && settings.AltWeight(a[i]) == 0) ++i;
    while (j < b_length && settings.AltWeight(b[j]) == 0) ++j;
    if (i == a_length || j == b_length) break;
    const uint8_t wa = settings.AltWeight(a[i]), wb = settings.AltWeight(b[j]);
    if (wa != wb) return wa < wb ? -1 : 1;
    ++i;
    ++j;
  }
  const bool a_left = i < a_length, b_left = j < b_length;
  return int{a_left} - int{b_left};
}

// The units are counted in bytes of the field: a field of n bytes holds (n + 1) / 2 units.
int CompareUse(const SortSettings&, const uint8_t* a, uint16_t a_length, const uint8_t* b,
               uint16_t b_length) {
  const uint16_t units = (std::min(a_length, b_length) + 1) / 2;
  for (uint16_t u = 0; u < units; ++u) {
    const uint16_t ua = UseUnit(a, a_length, u), ub = UseUnit(b, b_length, u);
    if (ua != ub) return ua < ub ? -1 : 1;
  }
  return Sign(int{a_length} - int{b_length});
}

// Never first-smaller: equal when the first bytes share a 1 bit, else first-greater. An empty
// field has no bits to share.
int CompareBit(const SortSettings&, const uint8_t* a, uint16_t a_length, const uint8_t* b,
               uint16_t b_length) {
  if (a_length == 0 || b_length == 0) return 1;
  return (a[0] & b[0]) != 0 ? 0 : 1;
}

// Whole two-byte units that both fields hold are ranked and compared; a last odd byte is no
// unit. Equal ranks over those units give equal, whatever the lengths.
int CompareCb(const SortSettings& settings, const uint8_t* a, uint16_t a_length, const uint8_t* b,
              uint16_t b_length) {
  const uint16_t units = std::min(a_length, b_length) / 2;
  for (uint16_t u = 0; u < units; ++u) {
    const int ra = CodeRank(settings, a + 2 * u), rb = CodeRank(settings, b + 2 * u);
    if (ra != rb) return ra < rb ? -1 : 1;
  }
  return 0;
}

}  // namespace engine
