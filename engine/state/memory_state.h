// The work memory's state: the DOS block (and expanded-memory pages) carved into the hold
// buffer, the I/O buffer, the columns of the RecordTable and the record storage chunks. All
// sizes that decide the capacity and the chunking are in paragraphs. engine/memory/ fills it.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace engine {

// Where a stored record lies: an offset and a base that is the conventional segment of its
// chunk (above 2048), or the expanded-memory logical page that holds it (2048 or less).
struct RecordRef {
  uint16_t offset;
  uint16_t base;
};

// The records of one memory load, as parallel columns; sorting exchanges rows. The columns
// are carved from the work memory's block by the allocation and live until its release at
// termination; they describe the load just read, and a merge between two loads writes over
// them (merge_area), the next load filling them again.
struct RecordTable {
  RecordRef* ref = nullptr;     // where each record is stored
  uint16_t* length = nullptr;   // its length in bytes
  uint32_t* rrn = nullptr;      // its record number in the input
  uint32_t* rba = nullptr;      // only when byte addresses are needed
  uint8_t* selected = nullptr;  // only with INCL or OMIT
  uint32_t count = 0;           // K
  uint32_t capacity = 0;        // C
};

inline constexpr uint32_t kParagraph = 16;
inline constexpr int kMaxConventionalChunks = 10;
inline constexpr uint16_t kMaxChunkParagraphs = 4095;  // 65,520 bytes
inline constexpr uint16_t kMaxEmsPagesUsed = 900;
inline constexpr uint16_t kLargestPageNumber = 2048;  // bases above it are segments
inline constexpr uint16_t kMinimumBlockParagraphs = 600;
inline constexpr uint16_t kUnusedTailParagraphs = 10;  // the block's last paragraphs

// Where the conventional block came from; the release frees only a DOS block.
enum class MemorySource : uint8_t { kNone, kStatic, kConfigured, kDos };

// A piece of the block, addressed by its first paragraph. Its bytes are the block's: valid
// until the work memory is released.
struct MemoryArea {
  uint16_t segment = 0;
  uint16_t paragraphs = 0;
  uint8_t* data = nullptr;  // nullptr when the area is not carved
  uint32_t bytes() const { return uint32_t{paragraphs} * kParagraph; }
};

// One conventional piece of the record storage.
struct StorageChunk {
  uint16_t segment = 0;
  uint16_t paragraphs = 0;  // at most 4,095, never 0
};

// A physical page of the page frame and the logical page it shows (0: none yet).
struct MappingWindow {
  uint16_t page = 0;
  // The window's bytes in the page frame. They show `page` only until the window is mapped
  // to another: an address into them is good for as long.
  uint8_t* data = nullptr;
};

// The chunk the reading phase is filling.
struct CurrentChunk {
  uint16_t index = 0;  // 1-based; 0 before the first of the load
  uint16_t page = 0;   // the expanded-memory page in use; 0 while conventional
  uint16_t base = 0;   // the RecordRef base of the records stored in it
  uint8_t* data = nullptr;  // its bytes (a window's, while the chunk is a page)
  uint32_t size = 0;  // bytes
  uint32_t fill = 0;  // bytes already read into it
};

struct WorkMemory {
  RecordTable table;

  MemorySource source = MemorySource::kNone;
  MemoryArea block;  // the usable block: its last 10 paragraphs are already left out

  // Expanded memory: pages allocated (0: none in use), their handle, the page frame, the two
  // windows, and the caller's page map saved for the release.
  uint16_t ems_pages = 0;
  uint16_t ems_handle = 0;
  uint16_t page_frame = 0;
  std::array<MappingWindow, 2> windows{};
  std::array<uint8_t, 256> saved_map{};
  bool map_saved = false;

  // The carved areas, from the block's lowest paragraph upward.
  MemoryArea tag_area;     // TAG or the BT file type
  MemoryArea hold_buffer;  // duplicate processing
  MemoryArea io_buffer;    // the output buffer, also used by the header copy
  MemoryArea storage;      // all that remains after the columns
  // The merge reuses everything from the record reference column to the block's end.
  MemoryArea merge_area;

  // On the large machine the RecordTable's columns lie here, outside the block, in memory of
  // the host taken for the call (rows never used cost nothing); freed by the release.
  struct FreeBytes {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t[], FreeBytes> large_columns;

  std::array<StorageChunk, kMaxConventionalChunks> chunks{};
  uint16_t chunk_count = 0;  // conventional chunks; EMS pages 1..ems_pages-1 follow them
  CurrentChunk current;
};

}  // namespace engine
