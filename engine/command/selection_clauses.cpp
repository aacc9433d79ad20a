// INCL and OMIT: the selection list, read into the postfix condition list of the settings.
#include "engine/command/handlers.h"

namespace engine {

bool HandleIncl(WorkArea& ctx) { return Fail(ctx, ArgumentError(static_cast<uint16_t>(Command::kIncl))); }
bool HandleOmit(WorkArea& ctx) { return Fail(ctx, ArgumentError(static_cast<uint16_t>(Command::kOmit))); }

}  // namespace engine
