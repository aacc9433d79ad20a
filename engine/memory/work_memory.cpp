// Work memory of one call: expanded memory first (unless NOEM), then the conventional block
// from one of three sources, carved into the tag area, hold buffer, I/O buffer, the columns of
// the RecordTable and the storage chunks, with the record capacity estimated from the record
// length setting. The release at termination gives everything back.
#include <algorithm>
#include <cstdlib>

#include "engine/memory/work_memory.h"
#include "engine/state/work_area.h"
#include "platform/machine.h"

namespace engine {

namespace {

constexpr uint32_t kDosQueryParagraphs = 65535;
constexpr uint16_t kLeaveToDosFrom = 6250;  // 100,000 bytes free and more
constexpr uint16_t kLeftToDos = 1500;       // 24,000 bytes
constexpr uint32_t kEstimatedLengthDefault = 16;
constexpr uint32_t kMaxCapacityUnits = 64;

// Any map size the manager can report fits the save area.
static_assert(sizeof(WorkMemory::saved_map) > UINT8_MAX);

// Expanded memory: every failure after the manager is found is 341, 346 or 348; a manager
// without page frame or free pages is no expanded memory. The pages stay recorded as soon as
// they are allocated, so that the release gives them back whatever fails later.
bool SetUpExpandedMemory(WorkArea& ctx) {
  WorkMemory& mem = ctx.memory;
  platform::Ems& ems = ctx.machine->ems();
  if (!ems.Present()) return true;
  if (ems.Status() != 0) return Fail(ctx, Status::kEmsSetup);
  uint16_t frame = 0;
  if (ems.PageFrame(&frame) != 0) return true;
  uint16_t pages = 0;
  if (ems.UnallocatedPages(&pages) != 0) return Fail(ctx, Status::kEmsSetup);
  if (pages == 0) return true;
  // The large machine uses every page a record reference can name.
  pages = std::min(pages, ctx.machine->large() ? kLargestPageNumber : kMaxEmsPagesUsed);
  uint16_t handle = 0;
  if (ems.Allocate(pages, &handle) != 0) return Fail(ctx, Status::kEmsSetup);
  mem.ems_pages = pages;
  mem.ems_handle = handle;
  mem.page_frame = frame;
  uint8_t map_size = 0;
  if (ems.MapSaveSize(&map_size) != 0) return Fail(ctx, Status::kEmsMapSize);
  if (ems.SaveMap(mem.saved_map.data()) != 0) return Fail(ctx, Status::kEmsSaveMap);
  mem.map_saved = true;
  return true;
}

// The conventional block: the static area, else the configured area, else the largest DOS
// block, leaving 24,000 bytes to DOS when 100,000 or more are free. Sets mem.block to the
// usable part (the last 10 paragraphs left out).
bool TakeConventionalBlock(WorkArea& ctx, const FixedAreas& areas) {
  WorkMemory& mem = ctx.memory;
  platform::DosMemory& dos = ctx.machine->memory();
  uint16_t segment = 0;
  uint32_t usable = 0;
  const uint8_t* word = areas.static_segment == 0 ? nullptr : dos.Address(areas.static_segment);
  const uint16_t static_word = word == nullptr ? 0 : static_cast<uint16_t>(word[0] | word[1] << 8);
  if (static_word != 0) {
    if (static_word < kMinimumBlockParagraphs) return Fail(ctx, Status::kStaticAreaSmall);
    mem.source = MemorySource::kStatic;
    segment = static_cast<uint16_t>(areas.static_segment + 1);
    usable = static_word - 1u;
  } else if (areas.configured_paragraphs != 0) {
    if (areas.configured_paragraphs < kMinimumBlockParagraphs) {
      return Fail(ctx, Status::kConfiguredAreaSmall);
    }
    mem.source = MemorySource::kConfigured;
    segment = areas.configured_segment;
    usable = areas.configured_paragraphs;
  } else {
    uint16_t largest = 0;
    if (dos.Allocate(static_cast<uint16_t>(kDosQueryParagraphs), &segment, &largest) == 0) {
      // The size query can never be granted; a block given all the same is not kept.
      (void)dos.Free(segment);
      return Fail(ctx, Status::kImpossibleMemoryGrant);
    }
    if (largest <= kUnusedTailParagraphs) return Fail(ctx, Status::kNoMemory);
    if (largest < kMinimumBlockParagraphs) return Fail(ctx, Status::kMemoryTooSmall);
    const uint16_t wanted =
        largest >= kLeaveToDosFrom ? static_cast<uint16_t>(largest - kLeftToDos) : largest;
    uint16_t ignored = 0;
    if (dos.Allocate(wanted, &segment, &ignored) != 0) return Fail(ctx, Status::kNoMemory);
    mem.source = MemorySource::kDos;
    ctx.frame.memory_allocated = true;
    usable = wanted;
  }
  mem.block.segment = segment;
  mem.block.paragraphs = static_cast<uint16_t>(usable - kUnusedTailParagraphs);
  mem.block.data = dos.Address(segment);
  return true;
}

// Carves areas from the low end of the block; false when the block has no room for them.
class Carver {
 public:
  explicit Carver(MemoryArea block) : block_(block), remaining_(block.paragraphs) {}
  uint32_t remaining() const { return remaining_; }
  uint16_t next_segment() const { return static_cast<uint16_t>(block_.segment + used_); }
  bool Take(uint32_t paragraphs, MemoryArea* area) {
    if (paragraphs > remaining_) return false;
    area->segment = next_segment();
    area->paragraphs = static_cast<uint16_t>(paragraphs);
    area->data = block_.data + uint32_t{used_} * kParagraph;
    used_ += paragraphs;
    remaining_ -= paragraphs;
    return true;
  }

 private:
  MemoryArea block_;
  uint32_t used_ = 0;
  uint32_t remaining_;
};

bool Duplicates(const SortSettings& s) {
  return s.Given(Command::kDupe) || s.Given(Command::kDupo) || s.Given(Command::kDupi) ||
         s.Given(Command::kDups) || s.Given(Command::kSum);
}

bool Selection(const SortSettings& s) { return s.Given(Command::kIncl) || s.Given(Command::kOmit); }

// The record capacity C from P, the paragraphs left after the I/O buffer: an estimate from the
// record length setting, at most 16,383; when the columns would not fit in conventional memory
// it falls back to what P can index. 0 when not even one row of 16 fits.
uint32_t RowBytes(const SortSettings& s) {
  return 10 + (s.need_rba ? 4 : 0) + (Selection(s) ? 1 : 0);
}

uint32_t Capacity(const SortSettings& s, uint32_t p, uint32_t ems_pages) {
  const uint32_t h = RowBytes(s);
  const uint32_t estimated = s.record_length != 0 ? s.record_length : kEstimatedLengthDefault;
  const uint32_t b = estimated + h;
  const uint32_t m = p / 16 + 64 * ems_pages;  // units of 256 bytes
  const uint32_t u = std::min(m / b + 1, kMaxCapacityUnits);
  const uint32_t v = 16 * u * h > p ? p / h : 16 * u;
  return v == 0 ? 0 : 16 * v - 1;
}

// The large machine's capacity: the same estimate without the limit of one segment per column
// (the columns lie outside the block), each record counted with its row in the in-memory sort
// as well, so that the memory of a load stays near what the pages hold, however short its
// records are.
uint32_t LargeCapacity(const SortSettings& s, uint32_t p, uint32_t ems_pages) {
  const uint32_t estimated = s.record_length != 0 ? s.record_length : kEstimatedLengthDefault;
  const uint32_t sort_row = sizeof(SortRow) + sizeof(uint32_t);
  const uint32_t m = p / 16 + 64 * ems_pages;
  return 256 * (m / (estimated + RowBytes(s) + sort_row) + 1) - 1;
}

// The large machine's columns, in memory of the host: calloc leaves rows never written
// untouched.
bool TakeLargeColumns(WorkArea& ctx, uint32_t c) {
  const SortSettings& s = ctx.settings;
  WorkMemory& mem = ctx.memory;
  const size_t rows = size_t{c} + 16;
  const size_t bytes = rows * (sizeof(RecordRef) + sizeof(uint16_t) + sizeof(uint32_t) +
                               (s.need_rba ? sizeof(uint32_t) : 0) + (Selection(s) ? 1 : 0));
  mem.large_columns.reset(static_cast<uint8_t*>(std::calloc(bytes, 1)));
  if (mem.large_columns == nullptr) return Fail(ctx, Status::kTableDoesNotFit);
  uint8_t* at = mem.large_columns.get();
  const auto take = [&at, rows](size_t width) {
    uint8_t* column = at;
    at += rows * width;
    return column;
  };
  RecordTable& table = mem.table;
  // The widest columns first, so that each starts aligned for its rows.
  table.ref = reinterpret_cast<RecordRef*>(take(sizeof(RecordRef)));
  table.rrn = reinterpret_cast<uint32_t*>(take(sizeof(uint32_t)));
  table.rba = s.need_rba ? reinterpret_cast<uint32_t*>(take(sizeof(uint32_t))) : nullptr;
  table.length = reinterpret_cast<uint16_t*>(take(sizeof(uint16_t)));
  table.selected = Selection(s) ? take(1) : nullptr;
  table.count = 0;
  table.capacity = c;
  return true;
}

template <typename T>
T* Column(const MemoryArea& area) {
  return reinterpret_cast<T*>(area.data);
}

bool CarveBlock(WorkArea& ctx) {
  const SortSettings& s = ctx.settings;
  WorkMemory& mem = ctx.memory;
  Carver carver(mem.block);
  if (s.Given(Command::kTag) || s.Has(FileType::kBt)) {
    const uint32_t tags = s.tag_count != 0 ? s.tag_count : 1000;
    if (!carver.Take(tags / 16 + 2, &mem.tag_area)) return Fail(ctx, Status::kTableDoesNotFit);
  }
  if (Duplicates(s) && !carver.Take(s.hold_size / 16u + 1, &mem.hold_buffer)) {
    return Fail(ctx, Status::kTableDoesNotFit);
  }
  const uint32_t io = std::min<uint32_t>(carver.remaining() / 8, kMaxChunkParagraphs);
  (void)carver.Take(io, &mem.io_buffer);

  const bool large = ctx.machine->large();
  const uint32_t c = large ? LargeCapacity(s, carver.remaining(), mem.ems_pages)
                           : Capacity(s, carver.remaining(), mem.ems_pages);
  if (c == 0) return Fail(ctx, Status::kTableDoesNotFit);
  mem.merge_area.segment = carver.next_segment();
  mem.merge_area.paragraphs = static_cast<uint16_t>(carver.remaining());
  mem.merge_area.data = mem.block.data + (mem.block.paragraphs - carver.remaining()) * kParagraph;

  if (large) {
    if (!TakeLargeColumns(ctx, c)) return false;
  } else {
    MemoryArea ref, length, rrn, rba, flag;
    if (!carver.Take(c / 4 + 1, &ref) || !carver.Take(c / 8 + 1, &length) ||
        !carver.Take(c / 4 + 1, &rrn) || (s.need_rba && !carver.Take(c / 4 + 1, &rba)) ||
        (Selection(s) && !carver.Take(c / 16 + 1, &flag))) {
      return Fail(ctx, Status::kTableDoesNotFit);
    }
    RecordTable& table = mem.table;
    table.ref = Column<RecordRef>(ref);
    table.length = Column<uint16_t>(length);
    table.rrn = Column<uint32_t>(rrn);
    table.rba = Column<uint32_t>(rba);
    table.selected = Column<uint8_t>(flag);
    table.count = 0;
    table.capacity = c;
  }

  (void)carver.Take(carver.remaining(), &mem.storage);
  // At most ten chunks: storage beyond them stays unused, so that no chunk exceeds 65,520
  // bytes and every offset fits 16 bits. An empty piece is no chunk.
  uint32_t left = mem.storage.paragraphs;
  uint16_t segment = mem.storage.segment;
  mem.chunk_count = 0;
  while (left != 0 && mem.chunk_count < kMaxConventionalChunks) {
    const uint16_t size = static_cast<uint16_t>(std::min<uint32_t>(left, kMaxChunkParagraphs));
    mem.chunks[mem.chunk_count++] = {segment, size};
    segment = static_cast<uint16_t>(segment + size);
    left -= size;
  }
  return true;
}

}  // namespace

bool AllocateWorkMemoryFrom(WorkArea& ctx, const FixedAreas& areas) {
  if (!ctx.settings.Given(Command::kNoem) && !SetUpExpandedMemory(ctx)) return false;
  if (!TakeConventionalBlock(ctx, areas)) return false;
  return CarveBlock(ctx);
}

bool AllocateWorkMemory(WorkArea& ctx) { return AllocateWorkMemoryFrom(ctx, kFixedAreas); }

void ReleaseWorkMemory(WorkArea& ctx) {
  WorkMemory& mem = ctx.memory;
  platform::Machine& machine = *ctx.machine;
  // A failure of the expanded-memory release replaces any earlier status. The DOS block is
  // given back all the same, so that a failed release never costs the caller its memory;
  // the status stays the one of the first release failure.
  bool ems_failed = false;
  if (mem.ems_pages != 0) {
    if (machine.ems().Deallocate(mem.ems_handle) != 0) {
      ctx.status = Status::kEmsRelease;
      ems_failed = true;
    }
    mem.ems_pages = 0;
  }
  if (mem.map_saved) {
    if (machine.ems().RestoreMap(mem.saved_map.data()) != 0 && !ems_failed) {
      ctx.status = Status::kEmsRestoreMap;
    }
    mem.map_saved = false;
  }
  // After 222 no block was obtained; the static and configured areas are never freed.
  if (mem.source == MemorySource::kDos) {
    if (machine.memory().Free(mem.block.segment) != 0 && ctx.status == Status::kOk) {
      ctx.status = Status::kMemoryFree;
    }
    ctx.frame.memory_allocated = false;
  }
  mem = WorkMemory{};
}

ChunkResult FirstStorageChunk(WorkArea& ctx) {
  ctx.memory.current = CurrentChunk{};
  return NextStorageChunk(ctx);
}

ChunkResult NextStorageChunk(WorkArea& ctx) {
  WorkMemory& mem = ctx.memory;
  CurrentChunk& cur = mem.current;
  const uint32_t index = cur.index + 1u;
  if (index <= mem.chunk_count) {
    const StorageChunk& chunk = mem.chunks[index - 1];
    cur.index = static_cast<uint16_t>(index);
    cur.page = 0;
    cur.base = chunk.segment;
    cur.data = mem.block.data + uint32_t(chunk.segment - mem.block.segment) * kParagraph;
    cur.size = uint32_t{chunk.paragraphs} * kParagraph;
    cur.fill = 0;
    return ChunkResult::kTaken;
  }
  // Logical page 0 is allocated but never holds records: page 0 in a reference means
  // conventional memory.
  const uint32_t page = index - mem.chunk_count;
  if (page >= mem.ems_pages) return ChunkResult::kNoneLeft;
  platform::Ems& ems = ctx.machine->ems();
  if (ems.Map(mem.ems_handle, static_cast<uint16_t>(page), 0) != 0) {
    mem.windows[0] = MappingWindow{};
    (void)Fail(ctx, Status::kEmsMap);
    return ChunkResult::kFailed;
  }
  mem.windows[0] = {static_cast<uint16_t>(page), ems.PhysicalPage(0)};
  cur.index = static_cast<uint16_t>(index);
  cur.page = static_cast<uint16_t>(page);
  cur.base = cur.page;
  cur.data = mem.windows[0].data;
  cur.size = platform::kEmsPageSize;
  cur.fill = 0;
  return ChunkResult::kTaken;
}

const uint8_t* ReachRecord(WorkArea& ctx, RecordRef ref, int window) {
  WorkMemory& mem = ctx.memory;
  if (ref.base > kLargestPageNumber) {
    return mem.block.data + uint32_t(ref.base - mem.block.segment) * kParagraph + ref.offset;
  }
  MappingWindow& w = mem.windows[window & 1];
  if (w.page != ref.base || w.data == nullptr) {
    platform::Ems& ems = ctx.machine->ems();
    const uint8_t physical = static_cast<uint8_t>(window & 1);
    if (ems.Map(mem.ems_handle, ref.base, physical) == 0) {
      w = {ref.base, ems.PhysicalPage(physical)};
    } else {
      // The result of a mapping made while sorting or writing is not examined; the window is
      // left showing nothing, and the page is reached directly so that no wrong bytes are read.
      w = MappingWindow{};
      return ems.LogicalPage(mem.ems_handle, ref.base) + ref.offset;
    }
  }
  return w.data + ref.offset;
}

const uint8_t* RecordAddressUnmapped(const WorkArea& ctx, RecordRef ref) {
  const WorkMemory& mem = ctx.memory;
  if (ref.base > kLargestPageNumber) {
    return mem.block.data + uint32_t(ref.base - mem.block.segment) * kParagraph + ref.offset;
  }
  if (ctx.machine == nullptr) return nullptr;
  uint8_t* page = ctx.machine->ems().LogicalPage(mem.ems_handle, ref.base);
  return page != nullptr ? page + ref.offset : nullptr;
}

}  // namespace engine
