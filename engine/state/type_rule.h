// The shape of a data type's comparison rule: -1 when field a is smaller, 0 when equal, +1
// when greater, in the natural ascending sense of the type, reading nothing outside the two
// fields. The rules themselves are in engine/sort/data_types.h.
#pragma once

#include <cstdint>

#include "engine/state/settings.h"

namespace engine {

using TypeRule = int (*)(const SortSettings& settings, const uint8_t* a, uint16_t a_length,
                         const uint8_t* b, uint16_t b_length);

}  // namespace engine
