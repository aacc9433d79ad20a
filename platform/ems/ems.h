// Expanded memory: present or absent, a settable page count, a page frame of physical pages
// (physical page p seen at frame segment + p * 0x400), allocate, map, deallocate, and save and
// restore of the page map. Every logical page has memory of its own; mapping only changes
// which page a physical page shows, so reaching a record on a page is a lookup, never a copy.
// Results are the manager's status bytes: 0 success, nonzero failure.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/faults.h"

namespace platform {

struct EmsConfig {
  bool present = true;
  uint16_t pages = 900;  // unallocated pages offered
  uint16_t page_frame = 0xE000;
  uint8_t map_save_size = 16;  // bytes the manager asks for a saved page map
};

inline constexpr uint32_t kEmsPageSize = 16384;

class Ems {
 public:
  Ems(EmsConfig config, FaultPlan* faults);
  ~Ems();
  Ems(const Ems&) = delete;
  Ems& operator=(const Ems&) = delete;

  EmsConfig& config() { return config_; }

  bool Present() const;  // the manager's device is there
  uint8_t Status();
  uint8_t PageFrame(uint16_t* segment);
  uint8_t UnallocatedPages(uint16_t* count);
  uint8_t Allocate(uint16_t pages, uint16_t* handle);
  uint8_t Map(uint16_t handle, uint16_t logical_page, uint8_t physical_page);
  uint8_t Deallocate(uint16_t handle);
  uint8_t MapSaveSize(uint8_t* size);
  uint8_t SaveMap(uint8_t* area);
  uint8_t RestoreMap(const uint8_t* area);
  // Address of the page now shown at physical page p (nullptr when none is mapped). It is the
  // bytes of that logical page itself: after another page is mapped at p it still points at
  // the page it was, not at what p shows now (ask again after Map). Good until the page's
  // handle is given back.
  uint8_t* PhysicalPage(uint8_t p);
  // Address of a logical page of a handle, without mapping (nullptr when out of range). Good
  // until the handle is given back.
  uint8_t* LogicalPage(uint16_t handle, uint16_t logical_page);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  EmsConfig config_;
};

}  // namespace platform
