// Per-call comparison set-up: the key comparison chosen once per call, the work copies of
// LUS keys, and the key columns the in-memory sort computes once per record of a load.
#pragma once

#include <cstdint>
#include <vector>

namespace engine {

// How the in-memory sort compares two rows.
enum class KeyPath : uint8_t {
  kGeneral,   // every key located afresh and compared by its type's rule
  kChaFirst,  // the first key is plain CHA: its place and an 8-byte prefix are kept per row
};

struct SortState {
  bool prepared = false;            // PrepareKeyCompare has run in this call
  KeyPath path = KeyPath::kGeneral;
  bool lus_copy = false;            // LUS keys are compared as copies without escape bytes

  // The two work copies of LUS keys, one per side of a comparison (as long as the longest
  // key met so far).
  std::vector<uint8_t> work_a;
  std::vector<uint8_t> work_b;

  // kChaFirst: per row of the load, kept in step with the rows by the sort's exchanges: the
  // first 8 bytes of key 1 (big-endian, zero-filled), its offset in the record, its length.
  std::vector<uint64_t> key_prefix;
  std::vector<uint16_t> key_offset;
  std::vector<uint16_t> key_length;
};

}  // namespace engine
