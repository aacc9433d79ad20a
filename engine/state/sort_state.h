// Per-call comparison set-up and the in-memory sort's working rows: the key list turned into
// rules once per call, the two work areas of unescaped LUS keys, and, per memory load, one row
// per record with its first key located once.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/state/settings.h"
#include "engine/state/type_rule.h"

namespace engine {

// How the records of a load are compared; chosen once per call from the key list.
enum class KeyPath : uint8_t {
  kGeneral,     // the first key's place is kept per row, its type's rule compares it
  kTextPrefix,  // the first key is plain CHA or ALP: a 16-byte ordered prefix is kept as well
  kNumberPrefix,  // the first key is NUM, JN, DAT or TIM: its 16-byte ordered prefix is kept
};

// A key of the list with its rule and its order as a sign.
struct PreparedKey {
  uint16_t start = 0;
  uint16_t length = 0;
  DataType type = DataType::kCha;
  TypeRule rule = nullptr;
  int order = 1;  // +1 ascending, -1 descending
};

// One row of a memory load as the sort sees it. Rows are exchanged in place of the table's
// columns; the table is put into the sorted order once at the end.
struct SortRow {
  // kTextPrefix: the first key's first 16 bytes (folded for ALP) as two ordered numbers
  // (text_key.h), each inverted when the key is descending, so that a smaller number always
  // comes first. kNumberPrefix: the first key's ordered prefix (number_key.h), inverted alike.
  uint64_t prefix[2] = {0, 0};
  const uint8_t* record = nullptr;  // where the record lies; records never move in a load
  uint16_t key_offset = 0;          // the first key's place in its record
  uint16_t key_length = 0;
  uint32_t row = 0;  // the table row it stands for
};

// A row with the second key kept as well, when it is plain text too.
struct SortRowPair {
  SortRow first;
  uint64_t prefix = 0;  // the second key's first 8 bytes, ordered and inverted like the first's
  uint16_t key_offset = 0;
  uint16_t key_length = 0;
};

struct SortState {
  bool prepared = false;  // PrepareKeyCompare has run in this call
  KeyPath path = KeyPath::kGeneral;
  bool second_text = false;  // a prefix path, and the second key is plain CHA or ALP
  bool lus_copy = false;     // LUS keys are compared as copies without their escape bytes

  std::array<PreparedKey, kMaxKeys> keys{};
  uint16_t key_count = 0;

  // The work areas of LUS keys, one per side of a comparison, large enough for any field.
  std::vector<uint8_t> work_a;
  std::vector<uint8_t> work_b;

  // The rows of the load being sorted, and room to reorder the table's columns.
  std::vector<SortRow> rows;
  std::vector<SortRowPair> row_pairs;
  std::vector<uint8_t> scratch;
};

}  // namespace engine
