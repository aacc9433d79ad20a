// State of the reading phase carried from one memory load to the next.
#pragma once

#include <cstdint>

namespace engine {

struct ReadState {
  // Filled in by the code that owns this state.
};

}  // namespace engine
