// Work memory: the DOS block (and expanded-memory pages) carved into the hold buffer, the I/O
// buffer, the columns of the RecordTable and the record storage chunks; the record capacity.
//
// Order of use in one call: AllocateWorkMemory once after parsing; then per memory load
// FirstStorageChunk and NextStorageChunk while the reading phase fills the storage; ReachRecord
// wherever a stored record is looked at; ReleaseWorkMemory at termination. The state it keeps
// is ctx.memory (engine/state/memory_state.h).
#pragma once

#include <cstdint>

#include "engine/state/memory_state.h"

namespace engine {

struct WorkArea;

// The conventional areas the engine may be built with besides DOS memory: a static area,
// given by the segment whose first word holds its size in paragraphs (0: none), and an
// installation-configured area (segment and size; size 0: none). Neither exists in this
// system; a test may lay one out in a block of its own.
struct FixedAreas {
  uint16_t static_segment = 0;
  uint16_t configured_segment = 0;
  uint16_t configured_paragraphs = 0;
};
inline constexpr FixedAreas kFixedAreas{};

// Sets up the work memory of this call: expanded memory first (unless NOEM), then the
// conventional block, carved into its areas with the record capacity. False with the status
// set where it fails.
[[nodiscard]] bool AllocateWorkMemory(WorkArea& ctx);
// AllocateWorkMemory with the given fixed areas in place of kFixedAreas.
[[nodiscard]] bool AllocateWorkMemoryFrom(WorkArea& ctx, const FixedAreas& areas);
// At termination: expanded memory released (344) and its map restored (345), which replace an
// earlier status; then, unless the status is 222, the DOS block freed (317 only when no status
// is set yet).
void ReleaseWorkMemory(WorkArea& ctx);

enum class ChunkResult : uint8_t {
  kTaken,     // ctx.memory.current is the next chunk, empty
  kNoneLeft,  // every chunk of the storage is used (no status)
  kFailed,    // mapping the page failed: status 340 is set
};

// Restarts the storage: the first chunk of a memory load becomes current.
[[nodiscard]] ChunkResult FirstStorageChunk(WorkArea& ctx);
// The next conventional chunk, then the expanded-memory pages 1..N-1 mapped into window 0.
[[nodiscard]] ChunkResult NextStorageChunk(WorkArea& ctx);

// The address of a stored record: a conventional reference is used directly, a page reference
// is mapped into the given window (0 or 1) unless it already shows that page. The address
// stays valid until that window is asked for another page.
const uint8_t* ReachRecord(WorkArea& ctx, RecordRef ref, int window);
// Where a stored record lies, when that takes no service of the machine: a record in the DOS
// block, or in a page of expanded memory taken at the page's own address, which stays the same
// for the whole call; the bytes are those a mapping shows. Null when the record can only be
// reached by mapping its page. Reads the work memory alone, so any thread may ask.
const uint8_t* RecordAddressUnmapped(const WorkArea& ctx, RecordRef ref);

}  // namespace engine
