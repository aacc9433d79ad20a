// The record readers of the 24 formats: each finds the boundary of the next record in the bytes
// read so far, never looking past the bytes it is given. One reader and one header check per
// format family, behind tables indexed by the FileType. The result types, the reader state's
// reset and the completion of a last line are offered to the merge in input.h.
#pragma once

#include <cstdint>

#include "engine/input/input.h"

namespace engine {

// ReadRecord, the one entry to the readers, is offered to the other folders in input.h.

}  // namespace engine
