// Work memory: the DOS block (and expanded-memory pages) carved into the hold buffer, the I/O
// buffer, the columns of the RecordTable and the record storage chunks; the record capacity.
#pragma once

#include <cstdint>

namespace engine {

// Where a stored record lies: an offset and a base that is the conventional segment of its
// chunk (above 2048), or the expanded-memory logical page that holds it (2048 or less).
struct RecordRef {
  uint16_t offset;
  uint16_t base;
};

// The records of one memory load, as parallel columns; sorting exchanges rows.
struct RecordTable {
  RecordRef* ref = nullptr;
  uint16_t* length = nullptr;
  uint32_t* rrn = nullptr;
  uint32_t* rba = nullptr;       // only when byte addresses are needed
  uint8_t* selected = nullptr;   // only with INCL or OMIT
  uint32_t count = 0;            // K
  uint32_t capacity = 0;         // C
};

struct WorkMemory {
  RecordTable table;
  // Filled in by the work-memory code.
};

struct WorkArea;

// The address of a stored record: a conventional reference is used directly, a page reference
// is mapped into the given window (0 or 1) unless it already shows that page.
const uint8_t* ReachRecord(WorkArea& ctx, RecordRef ref, int window);

}  // namespace engine
