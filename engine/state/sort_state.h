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
  uint16_t start = 0;              // as in the key list: field number or 1-based position
  uint16_t length = 0;             // as in the key list: 0 field, 65535 Z, else bytes
  DataType type = DataType::kCha;
  TypeRule rule = nullptr;         // the type's comparison (data_types.h)
  int order = 1;  // +1 ascending, -1 descending
};

// One row of a memory load as the sort sees it. Rows are exchanged in place of the table's
// columns; the table is put into the sorted order once at the end.
struct SortRow {
  // kTextPrefix: the first key's first 24 bytes (folded for ALP) as three ordered numbers
  // (text_key.h), each inverted when the key is descending, so that a smaller number always
  // comes first. kNumberPrefix: the first key's ordered prefix (number_key.h), inverted alike.
  uint64_t prefix[3] = {0, 0, 0};
  // Where the record lies: records never move in a load, and the next load is read over
  // them, so a row is good for the load it was made for only.
  const uint8_t* record = nullptr;
  uint16_t key_offset = 0;          // the first key's place in its record
  uint16_t key_length = 0;          // the first key's length in this record
  uint32_t row = 0;  // the table row it stands for
};

// A row with the second key kept as well, when it is plain text too.
struct SortRowPair {
  SortRow first;
  uint64_t prefix = 0;  // the second key's first 8 bytes, ordered and inverted like the first's
  uint16_t key_offset = 0;  // the second key's place in its record
  uint16_t key_length = 0;  // the second key's length in this record
};

struct SortState {
  bool prepared = false;  // PrepareKeyCompare has run in this call
  KeyPath path = KeyPath::kGeneral;  // how this call's loads are compared
  bool second_text = false;  // a prefix path, and the second key is plain CHA or ALP
  bool lus_copy = false;     // LUS keys are compared as copies without their escape bytes
  bool numbers_only = false;  // the load's NUM first keys all hold a number (set per load)

  std::array<PreparedKey, kMaxKeys> keys{};  // the settings' key list, each with its rule
  uint16_t key_count = 0;

  // The work areas of LUS keys, one per side of a comparison, large enough for any field. A
  // key copied into one is good until the next comparison copies another.
  std::vector<uint8_t> work_a;
  std::vector<uint8_t> work_b;

  // The rows of the load being sorted (row_pairs in place of rows when second_text), and
  // room to put the table's columns into the sorted order. Kept from load to load: they grow
  // only for a larger load.
  std::vector<SortRow> rows;
  std::vector<SortRowPair> row_pairs;
  std::vector<uint8_t> scratch;
  // A load sorted in parts on several threads: the positions of its rows in sorted order, and
  // room to merge them; only then used.
  std::vector<uint32_t> order;
  std::vector<uint32_t> spare_order;
};

}  // namespace engine
