// The output file, its buffer and the end marks due.
#pragma once

#include <cstdint>

namespace engine {

struct OutputState {
  // Filled in by the code that owns this state.
};

}  // namespace engine
