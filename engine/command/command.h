// The command language as the frame uses it: the parse of the request's command text into the
// settings record.
#pragma once

#include "engine/state/work_area.h"

namespace engine {

// The whole parse of the request's command text, closing steps included: every command word
// is dispatched to its handler, then the closing steps check the combinations and complete the
// settings. False with the status set where the first error is found.
[[nodiscard]] bool ParseCommandText(WorkArea& ctx);

}  // namespace engine
