// Initialisation of a call: the DOS version, the handle budget measured by opening the console
// until DOS runs out of handles, and the work-file base name taken from the clock.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/frame/run_sequence.h"
#include "platform/machine.h"

namespace engine {

namespace {

namespace DosError = platform::DosError;

// The handle budget: open CON again and again until the probe limit is reached or DOS runs out
// of handles; two handles are kept back for the input and the output.
bool MeasureHandleBudget(WorkArea& ctx) {
  platform::Dos& dos = ctx.machine->dos();
  std::vector<platform::Handle> probe;
  probe.reserve(kHandleProbeLimit);
  bool ok = true;
  while (static_cast<int>(probe.size()) < kHandleProbeLimit) {
    platform::Handle handle = 0;
    const uint16_t error = dos.Open("CON", 0, &handle);
    if (error == DosError::kTooManyOpenFiles) break;
    if (error != DosError::kNone) {
      ok = false;
      break;
    }
    probe.push_back(handle);
  }
  // The probe handles are closed again, the last one first.
  for (auto it = probe.rbegin(); it != probe.rend(); ++it) {
    if (dos.Close(*it) != DosError::kNone) ok = false;
  }
  if (!ok) return Fail(ctx, Status::kEnvironment);
  const int opened = static_cast<int>(probe.size());
  ctx.frame.handle_budget = static_cast<uint16_t>(opened >= 2 ? opened - 2 : 0);
  if (ctx.frame.handle_budget < 5) return Fail(ctx, Status::kTooFewHandles);
  return true;
}

// The work-file base name "SWmmsshh" from the clock; a name that any entry of the current
// directory already uses (with any extension) is made again from a later reading.
void MakeBaseName(WorkArea& ctx) {
  platform::Dos& dos = ctx.machine->dos();
  constexpr uint8_t kAnyEntry = platform::Attr::kReadOnly | platform::Attr::kHidden |
                                platform::Attr::kSystem | platform::Attr::kDirectory;
  char name[16];
  for (;;) {
    const platform::Clock clock = dos.GetTime();
    std::snprintf(name, sizeof name, "SW%02u%02u%02u", clock.minute % 100u,
                  clock.second % 100u, clock.hundredths % 100u);
    platform::FindData found;
    if (dos.FindFirst(std::string(name) + ".*", kAnyEntry, &found) != DosError::kNone) break;
  }
  std::snprintf(ctx.frame.base_name.data(), ctx.frame.base_name.size(), "%s.00", name);
}

}  // namespace

bool Initialise(WorkArea& ctx) {
  platform::Dos& dos = ctx.machine->dos();
  ctx.frame.handle_budget = kHandleProbeLimit;
  uint8_t major = 0, minor = 0;
  dos.Version(&major, &minor);
  if (major < 2) return Fail(ctx, Status::kEnvironment);
  // DOS versions without the handle-count call ignore it: its answer does not matter.
  (void)dos.SetHandleCount(40);
  if (!MeasureHandleBudget(ctx)) return false;
  MakeBaseName(ctx);
  return true;
}

}  // namespace engine
