// Expanded memory: an absent manager, page counts, mapping and the page lookups, saving and
// restoring the page map, and faults of the fault plan.
#include "platform/ems/ems.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// Drives Ems through its public calls and judges it by the returned status bytes, the page
// pointers and the saved map. Status 0 is success and other values are refusals, while
// PhysicalPage and LogicalPage answer with nullptr when they have nothing to show. Each test
// builds its own FaultPlan and Ems, so handles, mappings and call counts do not carry over. The
// working order is Allocate, then Map, then the lookups; Deallocate ends the handle and what was
// mapped through it.
TEST(Ems, AbsentManagerFailsEveryCall) {
  FaultPlan faults;
  EmsConfig config;
  // The other settings keep their defaults, so absence alone has to make the calls fail.
  config.present = false;
  Ems ems(config, &faults);
  EXPECT_FALSE(ems.Present());
  uint16_t value = 0;
  uint8_t size = 0;
  std::array<uint8_t, 256> area{};
  EXPECT_NE(ems.Status(), 0);
  EXPECT_NE(ems.PageFrame(&value), 0);
  EXPECT_NE(ems.UnallocatedPages(&value), 0);
  EXPECT_NE(ems.Allocate(1, &value), 0);
  EXPECT_NE(ems.Map(1, 0, 0), 0);
  EXPECT_NE(ems.Deallocate(1), 0);
  EXPECT_NE(ems.MapSaveSize(&size), 0);
  EXPECT_NE(ems.SaveMap(area.data()), 0);
  EXPECT_NE(ems.RestoreMap(area.data()), 0);
  EXPECT_EQ(ems.PhysicalPage(0), nullptr);
  EXPECT_EQ(ems.LogicalPage(1, 0), nullptr);
}

TEST(Ems, PagesAreCountedAndRefusedWithTheManagersStatus) {
  FaultPlan faults;
  // The manager has 10 pages in all and its frame at 0xD000; the page arithmetic below starts from
  // that 10.
  Ems ems({true, 10, 0xD000, 16}, &faults);
  ASSERT_TRUE(ems.Present());
  EXPECT_EQ(ems.Status(), 0);
  uint16_t frame = 0, pages = 0, a = 0, b = 0;
  ASSERT_EQ(ems.PageFrame(&frame), 0);
  EXPECT_EQ(frame, 0xD000);
  ASSERT_EQ(ems.UnallocatedPages(&pages), 0);
  EXPECT_EQ(pages, 10);

  // 11 is over the total of 10 and also over the free pages, so the check against the total has to
  // come first to give 0x87.
  EXPECT_EQ(ems.Allocate(11, &a), 0x87) << "more pages than the manager has";
  EXPECT_EQ(ems.Allocate(0, &a), 0x89);
  ASSERT_EQ(ems.Allocate(6, &a), 0);
  ASSERT_EQ(ems.UnallocatedPages(&pages), 0);
  EXPECT_EQ(pages, 4);
  // 5 is within the total of 10 but over the 4 pages left after the first allocation, hence 0x88
  // and not 0x87.
  EXPECT_EQ(ems.Allocate(5, &b), 0x88) << "more pages than are unallocated";
  ASSERT_EQ(ems.Allocate(4, &b), 0);
  EXPECT_NE(a, b);

  EXPECT_EQ(ems.Deallocate(a), 0);
  EXPECT_EQ(ems.Deallocate(a), 0x83) << "a handle given back is no handle";
  EXPECT_EQ(ems.Deallocate(0x1234), 0x83);
  // Handle b still holds 4 of the 10 pages, so 6 are free. The two refused calls must not have
  // credited pages a second time.
  ASSERT_EQ(ems.UnallocatedPages(&pages), 0);
  EXPECT_EQ(pages, 6);
}

TEST(Ems, EveryLogicalPageHasItsOwnMemoryAndMappingIsALookup) {
  FaultPlan faults;
  Ems ems({true, 900, 0xE000, 16}, &faults);
  uint16_t handle = 0;
  ASSERT_EQ(ems.Allocate(900, &handle), 0);
  EXPECT_EQ(ems.PhysicalPage(0), nullptr) << "nothing mapped yet";

  // Fill every page with its own number, through the mapping, as a reader would.
  for (uint16_t page = 0; page < 900; ++page) {
    // Arguments are the handle, the logical page and the window. Window 0 is reused for all 900
    // pages, so what was written has to survive being mapped out.
    ASSERT_EQ(ems.Map(handle, page, 0), 0) << page;
    uint8_t* p = ems.PhysicalPage(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, ems.LogicalPage(handle, page));
    // The low byte alone repeats after 256 pages, so the high byte goes into p[0] afterwards. Page
    // 899 (0x383) holds 3 in its first byte and 0x83 in the rest.
    std::memset(p, page & 0xFF, kEmsPageSize);
    p[0] = static_cast<uint8_t>(page >> 8);
  }
  // 255 and 256 lie on either side of the low byte's wrap: 256 reads back as 1 in p[0] and 0 in
  // p[1]. Checking the last byte as well shows that neighbouring pages do not overlap.
  for (uint16_t page : {1, 255, 256, 899}) {
    const uint8_t* p = ems.LogicalPage(handle, page);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], page >> 8);
    EXPECT_EQ(p[1], page & 0xFF);
    EXPECT_EQ(p[kEmsPageSize - 1], page & 0xFF);
  }
  // Two windows show two pages at once.
  ASSERT_EQ(ems.Map(handle, 7, 0), 0);
  ASSERT_EQ(ems.Map(handle, 8, 1), 0);
  // Index 1 is read because p[0] holds the high byte, which is 0 for both page 7 and page 8.
  EXPECT_EQ(ems.PhysicalPage(0)[1], 7);
  EXPECT_EQ(ems.PhysicalPage(1)[1], 8);

  // Valid pages run from 0 to 899 and windows from 0 to 3, so 900 and 4 are the first values
  // outside. A bad page, window and handle each have their own status.
  EXPECT_EQ(ems.Map(handle, 900, 0), 0x8A);
  EXPECT_EQ(ems.Map(handle, 1, 4), 0x8B);
  EXPECT_EQ(ems.Map(handle + 1, 1, 0), 0x83);
  EXPECT_EQ(ems.PhysicalPage(0)[1], 7) << "a refused map changes nothing";
  EXPECT_EQ(ems.PhysicalPage(4), nullptr);
  EXPECT_EQ(ems.LogicalPage(handle, 900), nullptr);

  // The handle is given back while windows 0 and 1 still show its pages, so freeing has to empty
  // the windows too.
  ASSERT_EQ(ems.Deallocate(handle), 0);
  EXPECT_EQ(ems.PhysicalPage(0), nullptr);
  EXPECT_EQ(ems.LogicalPage(handle, 7), nullptr);
}

// The memory of a handle given back serves the next allocation; whatever was written there,
// through a mapping or a direct page address, every allocation starts with zero bytes.
TEST(Ems, PagesGivenBackComeAgainAsZeroBytes) {
  FaultPlan faults;
  Ems ems({true, 40, 0xE000, 16}, &faults);
  auto all_zero = [&](uint16_t handle, uint16_t pages) {
    for (uint16_t page = 0; page < pages; ++page) {
      const uint8_t* p = ems.LogicalPage(handle, page);
      if (p == nullptr) return false;
      for (size_t i = 0; i < kEmsPageSize; ++i) {
        if (p[i] != 0) return false;
      }
    }
    return true;
  };
  struct Round {
    uint16_t pages;                // allocated
    std::vector<uint16_t> map;     // pages written through physical page 0
    std::vector<uint16_t> direct;  // pages written at their own address
  };
  const Round rounds[] = {
      {20, {1, 2, 3}, {19}},  // a first area
      {20, {}, {0, 5}},       // the same size again
      {8, {7}, {}},           // fewer pages: the area kept is larger
      {30, {29}, {12, 20}},   // more pages than any area kept
      {30, {}, {}},          {1, {0}, {}},
  };
  for (const Round& r : rounds) {
    uint16_t handle = 0;
    ASSERT_EQ(ems.Allocate(r.pages, &handle), 0) << r.pages;
    EXPECT_TRUE(all_zero(handle, r.pages)) << r.pages;
    for (uint16_t page : r.map) {
      ASSERT_EQ(ems.Map(handle, page, 0), 0);
      std::memset(ems.PhysicalPage(0), 0xA5, kEmsPageSize);
    }
    for (uint16_t page : r.direct) std::memset(ems.LogicalPage(handle, page), 0x5A, kEmsPageSize);
    ASSERT_EQ(ems.Deallocate(handle), 0);
  }
  // Two handles at once: the second gets fresh memory, and both come back clear.
  uint16_t a = 0, b = 0;
  ASSERT_EQ(ems.Allocate(10, &a), 0);
  ASSERT_EQ(ems.Allocate(10, &b), 0);
  EXPECT_NE(ems.LogicalPage(a, 0), ems.LogicalPage(b, 0));
  std::memset(ems.LogicalPage(a, 3), 1, kEmsPageSize);
  std::memset(ems.LogicalPage(b, 4), 2, kEmsPageSize);
  ASSERT_EQ(ems.Deallocate(a), 0);
  ASSERT_EQ(ems.Deallocate(b), 0);
  ASSERT_EQ(ems.Allocate(10, &a), 0);
  EXPECT_TRUE(all_zero(a, 10));
  ASSERT_EQ(ems.Allocate(10, &b), 0);
  EXPECT_TRUE(all_zero(b, 10));
}

TEST(Ems, SavedMapIsRestored) {
  FaultPlan faults;
  Ems ems({true, 20, 0xE000, 16}, &faults);
  uint16_t caller = 0, engine = 0;
  ASSERT_EQ(ems.Allocate(4, &caller), 0);
  ASSERT_EQ(ems.Map(caller, 3, 0), 0);
  // Windows 1 and 2 stay unmapped, so the saved map holds both used and empty windows.
  ASSERT_EQ(ems.Map(caller, 2, 3), 0);
  uint8_t* shown0 = ems.PhysicalPage(0);
  uint8_t* shown3 = ems.PhysicalPage(3);

  uint8_t size = 0;
  ASSERT_EQ(ems.MapSaveSize(&size), 0);
  EXPECT_EQ(size, 16);
  // MapSaveSize reports through a uint8_t, so 256 bytes hold whatever it announces and area[size]
  // stays in bounds even for 255.
  std::array<uint8_t, 256> area;
  area.fill(0xEE);
  ASSERT_EQ(ems.SaveMap(area.data()), 0);
  EXPECT_EQ(area[size], 0xEE) << "nothing written past the announced size";

  ASSERT_EQ(ems.Allocate(10, &engine), 0);
  ASSERT_EQ(ems.Map(engine, 5, 0), 0);
  ASSERT_EQ(ems.Map(engine, 6, 1), 0);
  ASSERT_EQ(ems.Map(engine, 7, 3), 0);
  // The second handle is freed before the restore. This works because the saved map refers only to
  // the caller's pages, which are still allocated.
  ASSERT_EQ(ems.Deallocate(engine), 0);
  ASSERT_EQ(ems.RestoreMap(area.data()), 0);
  EXPECT_EQ(ems.PhysicalPage(0), shown0);
  EXPECT_EQ(ems.PhysicalPage(1), nullptr);
  EXPECT_EQ(ems.PhysicalPage(3), shown3);

  // An area that was never a saved map is refused and leaves the map as it was.
  std::array<uint8_t, 256> bad{};
  // The handle is a live one, so the refusal has to come from the page number: 9 is outside 0 to
  // 3.
  bad[0] = static_cast<uint8_t>(caller);
  bad[2] = 9;  // the caller's handle has 4 pages
  EXPECT_EQ(ems.RestoreMap(bad.data()), 0xA3);
  EXPECT_EQ(ems.PhysicalPage(0), shown0);
}

TEST(Ems, EveryCallIsAFaultPoint) {
  struct Case {
    const char* service;
    int call;          // which call of the sequence below fails
    uint16_t error;    // the error the plan holds
    uint8_t expected;  // the status that call answers
  };
  // The planned error is the status byte; one that has no status byte (0, or a value whose
  // low byte is 0) still fails, with the manager's internal error.
  const Case cases[] = {
      {"emsstatus", 0, 0x84, 0x84}, {"emsframe", 1, 0x81, 0x81}, {"emspages", 2, 0x80, 0x80},
      {"emsalloc", 3, 0x87, 0x87},  {"emsmapsize", 4, 0, 0x80},  {"emssave", 5, 0x8C, 0x8C},
      {"emsmap", 6, 0x100, 0x80},   {"emsfree", 7, 0x86, 0x86},  {"emsrestore", 8, 0xA3, 0xA3}};
  for (const Case& c : cases) {
    FaultPlan faults;
    faults.Add({c.service, 1, c.error, -1, false});
    Ems ems({true, 8, 0xE000, 16}, &faults);
    uint16_t value = 0, handle = 0;
    uint8_t size = 0;
    std::array<uint8_t, 256> area{};
    const uint8_t results[] = {ems.Status(),
                               ems.PageFrame(&value),
                               ems.UnallocatedPages(&value),
                               ems.Allocate(8, &handle),
                               ems.MapSaveSize(&size),
                               ems.SaveMap(area.data()),
                               ems.Map(handle, 1, 0),
                               ems.Deallocate(handle),
                               ems.RestoreMap(area.data())};
    for (int i = 0; i < 9; ++i) {
      if (i == c.call) {
        EXPECT_EQ(results[i], c.expected) << c.service;
      } else if (!(c.call == 3 && i >= 6)) {  // without the allocation there is no handle
        EXPECT_EQ(results[i], 0) << c.service << " call " << i;
      }
    }
  }
}

}  // namespace
}  // namespace platform
