// Decoding of the keyboard's escape sequences: ESC [ x and ESC O x (also with parameters, as
// ESC [ 1 ; 5 A for a key with a modifier, which counts as the key alone), ESC [ n ~, and the
// Linux console's ESC [ [ A-E for F1-F5.
#include "platform/console/key_sequences.h"

#include <algorithm>
#include <iterator>

namespace platform {

namespace {

// Extended key codes (the second code after the 0 prefix).
namespace Ext {
constexpr int kShiftTab = 15;
constexpr int kF1 = 59;
constexpr int kF6 = 64;
constexpr int kHome = 71;
constexpr int kUp = 72;
constexpr int kPgUp = 73;
constexpr int kLeft = 75;
constexpr int kRight = 77;
constexpr int kEnd = 79;
constexpr int kDown = 80;
constexpr int kPgDn = 81;
constexpr int kIns = 82;
constexpr int kDel = 83;
constexpr int kF11 = 133;
constexpr int kF12 = 134;
}  // namespace Ext

// Keys of the sequences ESC [ x and ESC O x, by their final character.
struct FinalKey {
  char final;
  int ext;
};
constexpr FinalKey kFinalKeys[] = {{'A', Ext::kUp},     {'B', Ext::kDown},    {'C', Ext::kRight},
                                   {'D', Ext::kLeft},   {'H', Ext::kHome},    {'F', Ext::kEnd},
                                   {'P', Ext::kF1},     {'Q', Ext::kF1 + 1},  {'R', Ext::kF1 + 2},
                                   {'S', Ext::kF1 + 3}, {'Z', Ext::kShiftTab}};

// Keys of the sequences ESC [ n ~, by n.
constexpr int kTildeKeys[] = {0,
                              Ext::kHome,
                              Ext::kIns,
                              Ext::kDel,
                              Ext::kEnd,
                              Ext::kPgUp,
                              Ext::kPgDn,
                              Ext::kHome,
                              Ext::kEnd,
                              0,
                              0,
                              Ext::kF1,
                              Ext::kF1 + 1,
                              Ext::kF1 + 2,
                              Ext::kF1 + 3,
                              Ext::kF1 + 4,
                              0,
                              Ext::kF6,
                              Ext::kF6 + 1,
                              Ext::kF6 + 2,
                              Ext::kF6 + 3,
                              Ext::kF6 + 4,
                              0,
                              Ext::kF11,
                              Ext::kF12};

// The extended code of a sequence's final character and first parameter; 0 for a sequence
// that means no key of the keyboard.
int SequenceKey(char final, int param) {
  if (final == '~') {
    return param >= 0 && param < static_cast<int>(std::size(kTildeKeys)) ? kTildeKeys[param] : 0;
  }
  for (const FinalKey& k : kFinalKeys) {
    if (k.final == final) return k.ext;
  }
  return 0;
}

}  // namespace

size_t DecodeSequence(const std::string& bytes, int* ext) {
  *ext = 0;
  if (bytes.size() < 2) return 0;
  if (bytes[1] == 'O') {  // SS3: ESC O final
    if (bytes.size() < 3) return 0;
    *ext = SequenceKey(bytes[2], 0);
    return 3;
  }
  if (bytes[1] != '[') {
    *ext = -1;
    return 1;
  }
  size_t i = 2;
  if (i < bytes.size() && bytes[i] == '[') {  // the Linux console's F1-F5: ESC [ [ A-E
    if (bytes.size() < 4) return 0;
    if (bytes[3] >= 'A' && bytes[3] <= 'E') *ext = Ext::kF1 + (bytes[3] - 'A');
    return 4;
  }
  int param = 0;
  bool first = true;
  for (; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x40 && c <= 0x7E) {
      // A position report that came too late for its query is no key.
      *ext = (c == 'R' && !first) ? 0 : SequenceKey(static_cast<char>(c), param);
      return i + 1;
    }
    if (c < 0x20 || c > 0x3F || i >= kLongestSequence) {
      return i;  // not a sequence after all: what was read of it is dropped
    }
    if (c == ';') first = false;
    if (first && c >= '0' && c <= '9') param = std::min(param * 10 + (c - '0'), 999);
  }
  return 0;
}

}  // namespace platform
