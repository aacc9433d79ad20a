// The duplicate filter's held record, group count and mode; carries over between loads.
#pragma once

#include <cstdint>

#include "engine/output/output_sink.h"

namespace engine {

struct DupState {
  OutputSink* sink = nullptr;  // where kept records go (the output writer, or a test's sink)
  // Filled in by the code that owns this state.
};

}  // namespace engine
