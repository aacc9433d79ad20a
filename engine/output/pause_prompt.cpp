// The PAUS prompt: once per call, just before the final output is created, the operator may
// change diskettes and strike a key.
#include "engine/output/output_writer.h"
#include "platform/machine.h"

namespace engine {

void ShowPausePrompt(WorkArea& ctx) {
  if (!ctx.settings.Given(Command::kPaus) || ctx.frame.pause_shown) return;
  ctx.frame.pause_shown = true;
  platform::Console& console = ctx.machine->console();
  console.Write("Ready to create output file");
  console.Put('\n');
  console.Put('\r');
  console.Write("change diskettes and strike any key");
  console.FlushKeys();
  (void)console.ReadKey(false);
  console.Put('\r');
  console.Put('\n');
}

}  // namespace engine
