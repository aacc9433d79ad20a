// DUPO, DUPE, DUPI, DUPS and SUM: the duplicate modes, their key list and the summary fields.
#include "engine/command/handlers.h"

namespace engine {

bool HandleDupo(WorkArea& ctx) { return Fail(ctx, ArgumentError(static_cast<uint16_t>(Command::kDupo))); }
bool HandleDupe(WorkArea& ctx) { return Fail(ctx, ArgumentError(static_cast<uint16_t>(Command::kDupe))); }
bool HandleDupi(WorkArea& ctx) { return Fail(ctx, ArgumentError(static_cast<uint16_t>(Command::kDupi))); }
bool HandleDups(WorkArea& ctx) { return Fail(ctx, ArgumentError(static_cast<uint16_t>(Command::kDups))); }
bool HandleSum(WorkArea& ctx) { return Fail(ctx, ArgumentError(static_cast<uint16_t>(Command::kSum))); }
bool CloseSum(WorkArea&) { return true; }

}  // namespace engine
