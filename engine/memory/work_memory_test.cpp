// Work memory on a test machine: the capacity and chunk figures for several memory sizes with
// and without expanded memory, the carving order, the sources of the block, the statuses of
// allocation and release, and the storage chunks and record references through the windows.
#include "engine/memory/work_memory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/state/work_area.h"
#include "platform/machine.h"

namespace engine {
namespace {

// A machine with the given free conventional memory and expanded-memory pages (0: no
// expanded memory), and a work area reset on it.
struct Bench {
  explicit Bench(uint32_t free_paragraphs, uint16_t ems_pages = 0, std::string faults = "",
                 bool large = false) {
    platform::MachineConfig config;
    config.large = large;
    config.memory.free_paragraphs = free_paragraphs;
    config.ems.present = ems_pages != 0;
    config.ems.pages = ems_pages;
    config.faults = std::move(faults);
    machine =
        std::make_unique<platform::Machine>(config, std::make_unique<platform::MemoryConsole>());
    ctx.Reset(machine.get(), &request);
  }
  // The largest block DOS could still grant.
  uint16_t DosLargest() {
    uint16_t segment = 0, largest = 0;
    EXPECT_NE(machine->memory().Allocate(65535, &segment, &largest), 0);
    return largest;
  }
  uint16_t EmsFree() {
    uint16_t pages = 0;
    EXPECT_EQ(machine->ems().UnallocatedPages(&pages), 0);
    return pages;
  }

  std::unique_ptr<platform::Machine> machine;
  SortRequest request{};
  WorkArea ctx;
};

struct FigureCase {
  const char* what;
  uint32_t free_paragraphs;
  uint16_t ems_offered;
  void (*configure)(SortSettings&);  // nullptr: the defaults
  // Expected figures, in paragraphs unless said.
  uint16_t block, tag, hold, io;
  uint32_t capacity;
  uint16_t storage;
  uint16_t chunk_count, last_chunk;
  uint16_t ems_pages;
  uint16_t dos_left;
};

const FigureCase kFigures[] = {
    // 61,440 free: 1,500 left to DOS, 10 kept back; ten chunks take 40,950 of the 45,595
    // paragraphs of storage, the rest stays unused.
    {"large block", 61440, 0, nullptr, 59930, 0, 0, 4095, 16383, 45595, 10, 4095, 0, 1500},
    // 99,984 bytes free: everything is taken.
    {"just below 100,000 bytes", 6249, 0, nullptr, 6239, 0, 0, 779, 3583, 3220, 1, 3220, 0, 0},
    {"100,000 bytes", 6250, 0, nullptr, 4740, 0, 0, 592, 2559, 2548, 1, 2548, 0, 1500},
    {"record length 200", 20000, 0, [](SortSettings& s) { s.record_length = 200; }, 18490, 0, 0,
     2311, 1279, 15379, 4, 3094, 0, 1500},
    {"small block", 2000, 0, nullptr, 1990, 0, 0, 248, 1279, 942, 1, 942, 0, 0},
    // Expanded memory raises the estimate until the columns fill conventional memory: the
    // capacity falls back to what P can index, and two paragraphs are left for storage.
    {"small block, 100 pages", 2000, 100, nullptr, 1990, 0, 0, 248, 2783, 2, 1, 2, 100, 0},
    {"one page", 6249, 1, nullptr, 6239, 0, 0, 779, 4095, 2900, 1, 2900, 1, 0},
    // 900 pages at most; the columns then take all of conventional memory.
    {"more than 900 pages", 6249, 2000, nullptr, 6239, 0, 0, 779, 8735, 0, 0, 0, 900, 0},
    {"NOEM", 6249, 50, [](SortSettings& s) { s.SetGiven(Command::kNoem); }, 6239, 0, 0, 779, 3583,
     3220, 1, 3220, 0, 0},
    // No expanded memory and 16 x U x h > P: C = 16 x floor(P / h) - 1 with h = 15.
    {"fallback without expanded memory", 600, 0,
     [](SortSettings& s) {
       s.record_length = 1;
       s.need_rba = true;
       s.SetGiven(Command::kIncl);
     },
     590, 0, 0, 73, 543, 7, 1, 7, 0, 0},
    {"tag area and hold buffer", 6249, 0,
     [](SortSettings& s) {
       s.SetGiven(Command::kTag);
       s.tag_count = 1000;
       s.SetGiven(Command::kDupe);
     },
     6239, 64, 63, 764, 3327, 3268, 1, 3268, 0, 0},
};

TEST(WorkMemory, CapacityAndChunkFigures) {
  for (const FigureCase& c : kFigures) {
    SCOPED_TRACE(c.what);
    Bench b(c.free_paragraphs, c.ems_offered);
    if (c.configure != nullptr) c.configure(b.ctx.settings);
    ASSERT_TRUE(AllocateWorkMemory(b.ctx)) << b.ctx.status;
    const WorkMemory& mem = b.ctx.memory;
    EXPECT_EQ(mem.source, MemorySource::kDos);
    EXPECT_EQ(mem.block.paragraphs, c.block);
    EXPECT_EQ(mem.tag_area.paragraphs, c.tag);
    EXPECT_EQ(mem.hold_buffer.paragraphs, c.hold);
    EXPECT_EQ(mem.io_buffer.paragraphs, c.io);
    EXPECT_EQ(mem.table.capacity, c.capacity);
    EXPECT_EQ(mem.storage.paragraphs, c.storage);
    EXPECT_EQ(mem.chunk_count, c.chunk_count);
    if (c.chunk_count != 0) {
      EXPECT_EQ(mem.chunks[c.chunk_count - 1].paragraphs, c.last_chunk);
    }
    EXPECT_EQ(mem.ems_pages, c.ems_pages);
    EXPECT_EQ(b.DosLargest(), c.dos_left);

    // The areas follow one another from the block's lowest paragraph upward, the columns
    // between the I/O buffer and the storage; the chunks cut the storage in order.
    uint32_t next = mem.block.segment;
    for (const MemoryArea* area : {&mem.tag_area, &mem.hold_buffer, &mem.io_buffer}) {
      if (area->paragraphs == 0) continue;
      EXPECT_EQ(area->segment, next);
      next += area->paragraphs;
    }
    EXPECT_EQ(mem.merge_area.segment, next);
    EXPECT_EQ(mem.storage.segment + mem.storage.paragraphs, mem.block.segment + c.block);
    uint32_t chunk_segment = mem.storage.segment;
    for (int i = 0; i < mem.chunk_count; ++i) {
      EXPECT_EQ(mem.chunks[i].segment, chunk_segment) << "chunk " << i;
      EXPECT_LE(mem.chunks[i].paragraphs, kMaxChunkParagraphs);
      EXPECT_GT(mem.chunks[i].segment, kLargestPageNumber);
      chunk_segment += mem.chunks[i].paragraphs;
    }
    EXPECT_EQ(mem.table.rba != nullptr, b.ctx.settings.need_rba);
    EXPECT_EQ(mem.table.selected != nullptr, b.ctx.settings.Given(Command::kIncl));
    ReleaseWorkMemory(b.ctx);
    EXPECT_EQ(b.ctx.status, Status::kOk);
  }
}

TEST(WorkMemory, ColumnsHoldCapacityRowsWithoutOverlap) {
  Bench b(61440, 900);
  b.ctx.settings.need_rba = true;
  b.ctx.settings.SetGiven(Command::kOmit);
  ASSERT_TRUE(AllocateWorkMemory(b.ctx));
  const RecordTable& t = b.ctx.memory.table;
  ASSERT_EQ(t.capacity, 16383u);
  const auto* ref = reinterpret_cast<const uint8_t*>(t.ref);
  const auto* length = reinterpret_cast<const uint8_t*>(t.length);
  const auto* rrn = reinterpret_cast<const uint8_t*>(t.rrn);
  const auto* rba = reinterpret_cast<const uint8_t*>(t.rba);
  const uint8_t* flag = t.selected;
  EXPECT_LE(ref + 4 * t.capacity, length);
  EXPECT_LE(length + 2 * t.capacity, rrn);
  EXPECT_LE(rrn + 4 * t.capacity, rba);
  EXPECT_LE(rba + 4 * t.capacity, flag);
  EXPECT_LE(flag + t.capacity, b.ctx.memory.storage.data);
}

// The large machine: every page a record reference can name, and a capacity bounded by the
// storage instead of one segment per column, the columns outside the block (which is left to
// the storage and, between loads, to the merges). The default machine keeps its figures.
TEST(WorkMemory, LargeMachineLoadsAreBoundedByTheirStorage) {
  {
    Bench b(61440, 2048);
    ASSERT_TRUE(AllocateWorkMemory(b.ctx));
    EXPECT_EQ(b.ctx.memory.ems_pages, 900);
    EXPECT_EQ(b.ctx.memory.table.capacity, 16383u);
  }
  Bench b(61440, 2048, "", true);
  b.ctx.settings.need_rba = true;
  b.ctx.settings.SetGiven(Command::kOmit);
  ASSERT_TRUE(AllocateWorkMemory(b.ctx));
  const WorkMemory& mem = b.ctx.memory;
  EXPECT_EQ(mem.ems_pages, 2048);
  const RecordTable& t = mem.table;
  // 2047 pages of 16 KB and the conventional storage, at 16 + 15 bytes a record and its sort
  // row (the estimate counts page 0 as well and rounds up to 256 rows).
  const uint64_t storage_bytes = uint64_t{2047} * platform::kEmsPageSize + mem.storage.bytes();
  const uint64_t per_record = 31 + sizeof(SortRow) + 4;
  EXPECT_GT(t.capacity, 16383u);
  EXPECT_GE(t.capacity, storage_bytes / per_record);
  EXPECT_LE(t.capacity, (storage_bytes + platform::kEmsPageSize) / per_record + 256);
  EXPECT_EQ(mem.merge_area.data, mem.storage.data);
  EXPECT_EQ(mem.merge_area.paragraphs, mem.storage.paragraphs);
  // Every row of every column can be written, and the columns do not overlap.
  const uint32_t last = t.capacity - 1;
  for (uint32_t row : {0u, last}) {
    t.ref[row] = {0xFFFF, 0xFFFF};
    t.length[row] = 0xFFFF;
    t.rrn[row] = 0xFFFFFFFF;
    t.rba[row] = 0xFFFFFFFF;
    t.selected[row] = 0xFF;
  }
  const auto* ref = reinterpret_cast<const uint8_t*>(t.ref);
  const auto* rrn = reinterpret_cast<const uint8_t*>(t.rrn);
  const auto* rba = reinterpret_cast<const uint8_t*>(t.rba);
  const auto* length = reinterpret_cast<const uint8_t*>(t.length);
  EXPECT_LE(ref + 4 * t.capacity, rrn);
  EXPECT_LE(rrn + 4 * t.capacity, rba);
  EXPECT_LE(rba + 4 * t.capacity, length);
  EXPECT_LE(length + 2 * t.capacity, t.selected);
  // The storage runs to the last page.
  ASSERT_EQ(FirstStorageChunk(b.ctx), ChunkResult::kTaken);
  while (mem.current.page == 0) ASSERT_EQ(NextStorageChunk(b.ctx), ChunkResult::kTaken);
  uint16_t pages = 1;
  while (NextStorageChunk(b.ctx) == ChunkResult::kTaken) ++pages;
  EXPECT_EQ(pages, 2047);
  EXPECT_EQ(mem.current.base, 2047);
  ReleaseWorkMemory(b.ctx);
  EXPECT_EQ(b.ctx.status, Status::kOk);
  EXPECT_EQ(b.ctx.memory.large_columns, nullptr);
}

TEST(WorkMemory, AllocationStatuses) {
  struct Case {
    const char* what;
    uint32_t free_paragraphs;
    uint16_t ems;
    std::string faults;
    void (*configure)(SortSettings&);
    SortStatus status;
  } cases[] = {
      {"10 paragraphs free", 10, 0, "", nullptr, Status::kNoMemory},
      // The pages taken before the block was refused are given back all the same.
      {"no block after expanded memory", 10, 10, "", nullptr, Status::kNoMemory},
      {"11 paragraphs free", 11, 0, "", nullptr, Status::kMemoryTooSmall},
      {"599 paragraphs free", 599, 0, "", nullptr, Status::kMemoryTooSmall},
      {"600 paragraphs free", 600, 0, "", nullptr, Status::kOk},
      {"the request after the query fails", 61440, 0, "alloc:2:8", nullptr, Status::kNoMemory},
      {"hold buffer larger than the block", 600, 0, "",
       [](SortSettings& s) {
         s.SetGiven(Command::kDupe);
         s.hold_size = 20000;
       },
       Status::kTableDoesNotFit},
      {"expanded memory status", 6249, 10, "emsstatus:1:128", nullptr, Status::kEmsSetup},
      {"unallocated page count", 6249, 10, "emspages:1:128", nullptr, Status::kEmsSetup},
      {"expanded memory allocation", 6249, 10, "emsalloc:1:135", nullptr, Status::kEmsSetup},
      {"page-map size query", 6249, 10, "emsmapsize:1:128", nullptr, Status::kEmsMapSize},
      {"saving the page map", 6249, 10, "emssave:1:128", nullptr, Status::kEmsSaveMap},
      {"NOEM never asks the manager", 6249, 10, "emsstatus:1:128",
       [](SortSettings& s) { s.SetGiven(Command::kNoem); }, Status::kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b(c.free_paragraphs, c.ems, c.faults);
    if (c.configure != nullptr) c.configure(b.ctx.settings);
    EXPECT_EQ(AllocateWorkMemory(b.ctx), c.status == Status::kOk);
    EXPECT_EQ(b.ctx.status, c.status);
    // Whatever failed, the release gives back all that was taken.
    ReleaseWorkMemory(b.ctx);
    EXPECT_EQ(b.DosLargest(), c.free_paragraphs);
    if (c.ems != 0) {
      EXPECT_EQ(b.EmsFree(), c.ems);
    }
  }
}

TEST(WorkMemory, ImpossibleGrantOfTheSizeQuery) {
  Bench b(61440);
  b.machine->memory().config().grant_impossible = true;
  EXPECT_FALSE(AllocateWorkMemory(b.ctx));
  EXPECT_EQ(b.ctx.status, Status::kImpossibleMemoryGrant);
  b.machine->memory().config().grant_impossible = false;
  ReleaseWorkMemory(b.ctx);
  EXPECT_EQ(b.ctx.status, Status::kImpossibleMemoryGrant);
  EXPECT_EQ(b.DosLargest(), 61440) << "the block granted by mistake is not kept";
}

TEST(WorkMemory, ExpandedMemoryWithoutFrameOrPagesIsNone) {
  for (const char* faults : {"emsframe:1:128", ""}) {
    SCOPED_TRACE(faults);
    Bench b(6249, 10, faults);
    if (*faults == '\0') b.machine->ems().config().pages = 0;
    ASSERT_TRUE(AllocateWorkMemory(b.ctx)) << b.ctx.status;
    EXPECT_EQ(b.ctx.memory.ems_pages, 0);
    EXPECT_EQ(b.ctx.memory.table.capacity, 3583u);
  }
}

TEST(WorkMemory, ReleaseStatuses) {
  struct Case {
    const char* what;
    std::string faults;
    SortStatus before, after;
    bool block_freed;
  } cases[] = {
      {"all well", "", Status::kOk, Status::kOk, true},
      {"freeing the block", "free:1:9", Status::kOk, Status::kMemoryFree, false},
      {"freeing the block after a failure", "free:1:9", Status::kInputRead, Status::kInputRead,
       false},
      {"expanded memory replaces a status", "emsfree:1:131", Status::kInputRead,
       Status::kEmsRelease, true},
      {"restoring the map", "emsrestore:1:128", Status::kInputRead, Status::kEmsRestoreMap, true},
      {"the first release failure stays", "emsfree:1:131,emsrestore:1:128,free:1:9", Status::kOk,
       Status::kEmsRelease, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b(61440, 20);
    ASSERT_TRUE(AllocateWorkMemory(b.ctx));
    ASSERT_TRUE(b.machine->faults().Parse(c.faults));
    b.ctx.status = c.before;
    ReleaseWorkMemory(b.ctx);
    EXPECT_EQ(b.ctx.status, c.after);
    b.machine->faults().Clear();
    // A failed expanded-memory release still gives the DOS block back.
    EXPECT_EQ(b.DosLargest() == 61440, c.block_freed);
    EXPECT_EQ(b.ctx.memory.ems_pages, 0);
  }
}

TEST(WorkMemory, StaticAndConfiguredAreas) {
  Bench b(61440);
  uint16_t segment = 0, largest = 0;
  ASSERT_EQ(b.machine->memory().Allocate(1000, &segment, &largest), 0);
  uint8_t* area = b.machine->memory().Address(segment);
  const auto set_word = [area](uint16_t v) {
    area[0] = static_cast<uint8_t>(v);
    area[1] = static_cast<uint8_t>(v >> 8);
  };

  set_word(700);  // the area begins one paragraph after its size word
  ASSERT_TRUE(AllocateWorkMemoryFrom(b.ctx, {segment, 0, 0}));
  EXPECT_EQ(b.ctx.memory.source, MemorySource::kStatic);
  EXPECT_EQ(b.ctx.memory.block.segment, segment + 1);
  EXPECT_EQ(b.ctx.memory.block.paragraphs, 700 - 1 - 10);
  ReleaseWorkMemory(b.ctx);
  EXPECT_EQ(b.ctx.status, Status::kOk);
  EXPECT_EQ(b.DosLargest(), 61440 - 1000) << "a static area is never freed";

  // A zero word means no static area: the configured area comes next.
  set_word(0);
  b.ctx.Reset(b.machine.get(), &b.request);
  ASSERT_TRUE(AllocateWorkMemoryFrom(b.ctx, {segment, segment, 800}));
  EXPECT_EQ(b.ctx.memory.source, MemorySource::kConfigured);
  EXPECT_EQ(b.ctx.memory.block.segment, segment);
  EXPECT_EQ(b.ctx.memory.block.paragraphs, 790);
  ReleaseWorkMemory(b.ctx);
  EXPECT_EQ(b.DosLargest(), 61440 - 1000);

  set_word(599);
  b.ctx.Reset(b.machine.get(), &b.request);
  EXPECT_FALSE(AllocateWorkMemoryFrom(b.ctx, {segment, 0, 0}));
  EXPECT_EQ(b.ctx.status, Status::kStaticAreaSmall);
  set_word(0);
  b.ctx.Reset(b.machine.get(), &b.request);
  EXPECT_FALSE(AllocateWorkMemoryFrom(b.ctx, {segment, segment, 599}));
  EXPECT_EQ(b.ctx.status, Status::kConfiguredAreaSmall);
  EXPECT_EQ(b.machine->memory().Free(segment), 0);
}

TEST(StorageChunks, ConventionalChunksThenPagesOneToNMinusOne) {
  Bench b(6249, 3);
  ASSERT_TRUE(AllocateWorkMemory(b.ctx));
  const WorkMemory& mem = b.ctx.memory;
  ASSERT_EQ(mem.chunk_count, 1);
  ASSERT_EQ(mem.chunks[0].paragraphs, 2100);

  ASSERT_EQ(FirstStorageChunk(b.ctx), ChunkResult::kTaken);
  EXPECT_EQ(mem.current.index, 1);
  EXPECT_EQ(mem.current.page, 0);
  EXPECT_EQ(mem.current.base, mem.chunks[0].segment);
  EXPECT_EQ(mem.current.size, 2100u * 16);
  EXPECT_EQ(mem.current.data, mem.storage.data);
  for (uint16_t page = 1; page <= 2; ++page) {
    ASSERT_EQ(NextStorageChunk(b.ctx), ChunkResult::kTaken);
    EXPECT_EQ(mem.current.page, page);
    EXPECT_EQ(mem.current.base, page);
    EXPECT_EQ(mem.current.size, platform::kEmsPageSize);
    EXPECT_EQ(mem.current.fill, 0u);
    EXPECT_EQ(mem.windows[0].page, page);
    EXPECT_EQ(mem.current.data, b.machine->ems().LogicalPage(mem.ems_handle, page));
  }
  EXPECT_EQ(NextStorageChunk(b.ctx), ChunkResult::kNoneLeft);
  EXPECT_EQ(b.ctx.status, Status::kOk);
  // Every load starts again at the first chunk.
  ASSERT_EQ(FirstStorageChunk(b.ctx), ChunkResult::kTaken);
  EXPECT_EQ(mem.current.index, 1);
  EXPECT_EQ(mem.current.page, 0);
}

TEST(StorageChunks, NoStorageAndFailedMapping) {
  {
    Bench b(6249, 2000);  // the columns take all conventional memory: pages only
    ASSERT_TRUE(AllocateWorkMemory(b.ctx));
    ASSERT_EQ(b.ctx.memory.chunk_count, 0);
    ASSERT_EQ(FirstStorageChunk(b.ctx), ChunkResult::kTaken);
    EXPECT_EQ(b.ctx.memory.current.page, 1);
    ASSERT_TRUE(b.machine->faults().Parse("emsmap:1+:139"));
    EXPECT_EQ(NextStorageChunk(b.ctx), ChunkResult::kFailed);
    EXPECT_EQ(b.ctx.status, Status::kEmsMap);
  }
  {
    Bench b(6249, 1);  // page 0 never holds records
    ASSERT_TRUE(AllocateWorkMemory(b.ctx));
    ASSERT_EQ(FirstStorageChunk(b.ctx), ChunkResult::kTaken);
    EXPECT_EQ(NextStorageChunk(b.ctx), ChunkResult::kNoneLeft);
  }
}

TEST(ReachRecord, ConventionalDirectlyPagesThroughTheirWindow) {
  Bench b(6249, 3);
  ASSERT_TRUE(AllocateWorkMemory(b.ctx));
  WorkMemory& mem = b.ctx.memory;
  ASSERT_EQ(FirstStorageChunk(b.ctx), ChunkResult::kTaken);
  const RecordRef conventional{100, mem.current.base};
  mem.current.data[100] = 'c';
  ASSERT_EQ(NextStorageChunk(b.ctx), ChunkResult::kTaken);
  mem.current.data[5] = '1';
  ASSERT_EQ(NextStorageChunk(b.ctx), ChunkResult::kTaken);
  mem.current.data[7] = '2';

  EXPECT_EQ(*ReachRecord(b.ctx, conventional, 0), 'c');
  // The two records of a comparison are seen at once, one through each window.
  const uint8_t* first = ReachRecord(b.ctx, {5, 1}, 0);
  const uint8_t* second = ReachRecord(b.ctx, {7, 2}, 1);
  EXPECT_EQ(*first, '1');
  EXPECT_EQ(*second, '2');
  EXPECT_EQ(mem.windows[0].page, 1);
  EXPECT_EQ(mem.windows[1].page, 2);
  // A window that already shows the page is not mapped again.
  ASSERT_TRUE(b.machine->faults().Parse("emsmap:1+:139"));
  EXPECT_EQ(*ReachRecord(b.ctx, {7, 2}, 1), '2');
  EXPECT_EQ(mem.windows[1].page, 2);
  // A failed mapping while sorting or writing is not examined, yet no wrong bytes are read.
  EXPECT_EQ(*ReachRecord(b.ctx, {5, 1}, 1), '1');
  EXPECT_EQ(b.ctx.status, Status::kOk);
}

}  // namespace
}  // namespace engine
