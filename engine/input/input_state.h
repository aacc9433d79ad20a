// Input names and the open input: list position, handle, header skip and retention.
#pragma once

#include <cstdint>

namespace engine {

struct InputState {
  // Filled in by the code that owns this state.
};

}  // namespace engine
