// The terminate key of TERM: every waiting key is examined at each check; the terminate key
// (confirmed at the prompt when asked) stops the job with its files closed and its work files
// deleted.
#include "engine/services/services.h"
#include "platform/machine.h"

namespace engine {

namespace {

// Reads one key for the terminate test; returns false when none is waiting.
bool TerminateKeyPressed(WorkArea& ctx) {
  platform::Console& console = ctx.machine->console();
  while (console.KeyWaiting()) {
    const int key = console.ReadKey(false);
    if (key < 0) return false;
    if (key == 0) {
      const int code = console.ReadKey(false);
      if (code == ctx.settings.terminate_ext) return true;
      continue;  // an extended key that does not match is dropped
    }
    if (key == ctx.settings.terminate_key) return true;
  }
  return false;
}

// The confirmation prompt: Y stops the job, N continues; anything else asks again. The end
// of input counts as N.
bool OperatorConfirms(WorkArea& ctx) {
  platform::Console& console = ctx.machine->console();
  for (;;) {
    console.SetCursor(ctx.settings.prompt_row, ctx.settings.prompt_col);
    console.Write("Terminate Sort?(y/n):");
    const int key = console.ReadKey(true);
    if (key < 0) return false;
    const int upper = (key >= 'a' && key <= 'z') ? key - 32 : key;
    if (upper == 'Y') return true;
    if (upper == 'N') return false;
  }
}

}  // namespace

bool BreakCheck(WorkArea& ctx) {
  if (!ctx.settings.Given(Command::kTerm)) return true;
  if (!TerminateKeyPressed(ctx)) return true;
  if (ctx.settings.confirm && !OperatorConfirms(ctx)) return true;
  CloseLeftOpen(ctx);
  return Fail(ctx, DeleteWorkFiles(ctx) ? Status::kOperatorBreak : Status::kWorkFileDelete);
}

}  // namespace engine
