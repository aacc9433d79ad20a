// Work-file merge bookkeeping: inputs, buffers, merge order.
#pragma once

#include <cstdint>

namespace engine {

struct MergeState {
  // Filled in by the code that owns this state.
};

}  // namespace engine
