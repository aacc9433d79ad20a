// Fuzz target for field location: the first bytes choose the format, delimiter, terminator
// length, prefix width, LUS format byte and record-level mode, and four field references; the
// rest is one record. Every field located must lie inside the record, and the LUS work copy
// must stay inside its work area and the record.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/input/field_locate.h"

namespace {

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "field location invariant broken: %s\n", what);
  __builtin_trap();
}

constexpr size_t kParameterBytes = 6;
constexpr int kReferences = 4;

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kParameterBytes + 4 * kReferences) return 0;
  static engine::SortSettings s;
  s.Reset();
  s.file_type = static_cast<engine::FileType>(data[0] % engine::kFileTypeCount);
  s.delimiter = data[1];
  s.terminator_count = static_cast<uint16_t>(data[2] % 17);
  static constexpr uint8_t kWidths[] = {0, 1, 2, 4};
  s.prefix_width = kWidths[data[3] % 4];
  s.lus_format = (data[4] & 1) != 0 ? 253 : data[4];
  s.record_level = (data[5] & 1) != 0;

  const uint8_t* refs = data + kParameterBytes;
  const size_t length = size - kParameterBytes - 4 * kReferences;
  if (length > 65535) return 0;
  std::unique_ptr<uint8_t[]> record(new uint8_t[length]);
  std::memcpy(record.get(), refs + 4 * kReferences, length);
  const uint8_t* end = record.get() + length;

  for (int i = 0; i < kReferences; ++i) {
    uint16_t first = Word(refs + 4 * i);
    uint16_t second = Word(refs + 4 * i + 2);
    // Small values reach the interesting cases more often than the whole 16-bit range.
    if ((second & 0x8000) == 0 && second != 0) second %= 64;
    if (second == 1) second = engine::kLengthZ;
    if ((first & 0x8000) == 0) first %= 80;
    const engine::FieldView f =
        engine::LocateField(s, record.get(), static_cast<uint16_t>(length), first, second);
    Check(f.data >= record.get() && f.data + f.length <= end, "a field outside its record");
    uint8_t work[50];
    const uint16_t stored = engine::UnescapeLusField(f, end, work, sizeof work);
    Check(stored <= sizeof work && stored <= f.length, "a work copy beyond its bounds");
  }
  return 0;
}
