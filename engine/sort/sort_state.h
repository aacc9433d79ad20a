// Per-call comparison set-up: the specialised key comparison chosen once per call.
#pragma once

#include <cstdint>

namespace engine {

struct SortState {
  // Filled in by the code that owns this state.
};

}  // namespace engine
