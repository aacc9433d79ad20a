// For tests of the steps that reach the records of a load: records stored by turns in the work
// memory's block and in pages of expanded memory, as a reading phase that fills both leaves
// them, so that reaching them maps pages again and again.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/memory/work_memory.h"
#include "platform/machine.h"

namespace engine {

// Gives mem the block (4,096 paragraphs at segment 0x3000) and 8 pages of expanded memory of
// the machine, and stores the records by turns in the two, a record never split across pages.
// Returns where each record lies; empty when the block, the pages or the allocation fall short.
inline std::vector<RecordRef> StoreByTurns(WorkMemory& mem, platform::Machine& machine,
                                           std::vector<uint8_t>& block,
                                           const std::vector<std::string>& records) {
  constexpr uint16_t kParagraphs = 4096;
  constexpr uint16_t kPages = 8;
  block.assign(size_t{kParagraph} * kParagraphs, 0);
  mem.block.data = block.data();
  mem.block.segment = 0x3000;
  mem.block.paragraphs = kParagraphs;
  if (machine.ems().Allocate(kPages, &mem.ems_handle) != 0) return {};
  std::vector<RecordRef> refs;
  uint32_t block_at = 0, page = 0, page_at = 0;
  for (size_t r = 0; r < records.size(); ++r) {
    const std::string& bytes = records[r];
    uint8_t* at;
    if (r % 2 == 0) {
      if (block_at + bytes.size() > block.size()) return {};
      refs.push_back({static_cast<uint16_t>(block_at % kParagraph),
                      static_cast<uint16_t>(mem.block.segment + block_at / kParagraph)});
      at = block.data() + block_at;
      block_at += static_cast<uint32_t>(bytes.size());
    } else {
      if (page_at + bytes.size() > platform::kEmsPageSize) {
        ++page;
        page_at = 0;
      }
      if (page == kPages) return {};
      refs.push_back({static_cast<uint16_t>(page_at), static_cast<uint16_t>(page)});
      at = machine.ems().LogicalPage(mem.ems_handle, static_cast<uint16_t>(page)) + page_at;
      page_at += static_cast<uint32_t>(bytes.size());
    }
    std::memcpy(at, bytes.data(), bytes.size());
  }
  return refs;
}

}  // namespace engine
