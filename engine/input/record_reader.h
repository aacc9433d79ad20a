// The record readers of the 24 formats: each finds the boundary of the next record in the bytes
// read so far, never looking past the bytes it is given. One reader and one header check per
// format family, behind tables indexed by the FileType. The result types, the reader state's
// reset and the completion of a last line are offered to the merge in input.h.
#pragma once

#include <cstdint>

#include "engine/input/input.h"

namespace engine {

// Finds the next record in `available` bytes at p with the reader of the current FileType.
// merge_mode: the reader serves the merge (it reads work files and presorted inputs).
// The reader may keep per-file state in ctx.input (RIP block position and the like); call
// ResetReaderState when a new input file starts. ctx.input.at_file_end tells the reader
// whether the bytes run to the end of the file.
ReaderResult ReadRecord(WorkArea& ctx, const uint8_t* p, uint32_t available, bool merge_mode);

}  // namespace engine
