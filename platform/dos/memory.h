// DOS memory blocks: largest-free-block query, allocate and free, within a settable amount
// of free memory (in paragraphs of 16 bytes, below 65,535, so that a request for 65,535
// paragraphs is never granted unless a test asks for that fault). Blocks are addressed by a
// 16-bit segment; every segment handed out is above 2048 (0x800), so that the engine can tell
// a segment from an expanded-memory page number.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/faults.h"

namespace platform {

struct MemoryConfig {
  uint32_t free_paragraphs = 0xF000;  // 983,040 bytes free
  bool grant_impossible = false;      // grant even the 65,535-paragraph query (for status 316)
};

class DosMemory {
 public:
  DosMemory(MemoryConfig config, FaultPlan* faults);
  ~DosMemory();
  DosMemory(const DosMemory&) = delete;
  DosMemory& operator=(const DosMemory&) = delete;

  MemoryConfig& config() { return config_; }

  // Allocates a block of `paragraphs`. On failure returns DOS error 8 and sets *largest
  // to the largest block that could be granted.
  uint16_t Allocate(uint16_t paragraphs, uint16_t* segment, uint16_t* largest);
  // Frees a block given by its segment; error 9 for a segment that is no block.
  uint16_t Free(uint16_t segment);
  // Address of paragraph `segment` inside an allocated block (nullptr outside any block). The
  // bytes are the block's own: good until that block is freed.
  uint8_t* Address(uint16_t segment);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  MemoryConfig config_;
};

}  // namespace platform
