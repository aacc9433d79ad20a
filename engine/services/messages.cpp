// The engine's console messages: the phase display of VERB, the terminate key of TERM, and the
// names of this call's work files.
#include <string>
#include <vector>

#include "engine/frame/phases.h"
#include "platform/machine.h"

namespace engine {

void ShowPhase(WorkArea& ctx, std::string_view text) {
  if (!ctx.settings.Given(Command::kVerb)) return;
  platform::Console& console = ctx.machine->console();
  console.SetCursor(ctx.settings.message_row, ctx.settings.message_col);
  const uint32_t count = ctx.frame.show_written ? ctx.frame.records_written
                                                : ctx.frame.records_read;
  // The five blanks wipe out the digits of a longer earlier count.
  console.Write(text);
  console.Put(' ');
  console.Write(std::to_string(count));
  console.Write("     ");
  ctx.frame.show_written = false;
}

std::string WorkFileName(const WorkArea& ctx, char suffix) {
  std::string name(ctx.settings.work_dir.data(), ctx.settings.work_dir_length);
  name.append(ctx.frame.base_name.data(), 9);  // "SWmmsshh."
  name += ctx.settings.user_char;
  name += '0';
  name += suffix;
  return name;
}

namespace {

// Deletes every file of this call in the work directory (the base name with any last
// character), the HeaderFile included, in the order they are found.
bool DeleteWorkFiles(WorkArea& ctx) {
  platform::Dos& dos = ctx.machine->dos();
  const std::string pattern = WorkFileName(ctx, '?');
  const std::string dir(ctx.settings.work_dir.data(), ctx.settings.work_dir_length);
  std::vector<std::string> names;
  platform::FindData found;
  for (uint16_t error = dos.FindFirst(pattern, 0, &found); error == platform::DosError::kNone;
       error = dos.FindNext(&found)) {
    names.push_back(dir + found.name);
  }
  bool ok = true;
  for (const std::string& name : names) {
    if (dos.Delete(name) != platform::DosError::kNone) ok = false;
  }
  return ok;
}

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
  CloseInputs(ctx);
  CloseMergeInputs(ctx);
  CloseOutputs(ctx);
  return Fail(ctx, DeleteWorkFiles(ctx) ? Status::kOperatorBreak : Status::kWorkFileDelete);
}

}  // namespace engine
