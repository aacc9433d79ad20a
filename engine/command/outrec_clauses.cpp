// OUTR, ADDR and KEYO: the output-record list and the record-address kinds, with the closing
// steps that depend on them.
#include "engine/command/handlers.h"

namespace engine {

bool HandleOutr(WorkArea& ctx) { return Fail(ctx, ArgumentError(static_cast<uint16_t>(Command::kOutr))); }
bool HandleAddr(WorkArea& ctx) { return Fail(ctx, ArgumentError(static_cast<uint16_t>(Command::kAddr))); }
bool HandleKeyo(WorkArea& ctx) { return Fail(ctx, ArgumentError(static_cast<uint16_t>(Command::kKeyo))); }
void CloseAddressNeeds(WorkArea&) {}
void CloseImplicitC2iCi(WorkArea&) {}
void CloseImplicitAddr(WorkArea&) {}
bool CloseImplicitKeyo(WorkArea&) { return true; }
void CloseImplicitMi2(WorkArea&) {}

}  // namespace engine
