// The PAUS prompt: once per call, just before the final output is created, the operator may
// change diskettes and strike a key. When standard input is one of the inputs its bytes are
// the job's data, so the key is taken from the operator's terminal only, and without a
// terminal the job goes on at once.
#include "engine/output/output_writer.h"
#include "engine/scan/scanner.h"
#include "platform/machine.h"

namespace engine {

namespace {

bool IsStdin(std::string_view name) {
  constexpr std::string_view kStdin = "STDIN";
  if (name.size() != kStdin.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 32) : name[i];
    if (c != kStdin[i]) return false;
  }
  return true;
}

// True when a name of the input list is STDIN.
bool StdinIsAnInput(const WorkArea& ctx) {
  Scanner scanner{ctx.request->input_list};
  Token token;
  for (;;) {
    scanner.file_name_mode = true;
    if (!NextToken(scanner, ctx.settings.quote, &token)) return false;
    if (IsStdin(token.text)) return true;
  }
}

}  // namespace

void ShowPausePrompt(WorkArea& ctx) {
  if (!ctx.settings.Given(Command::kPaus) || ctx.frame.pause_shown) return;
  ctx.frame.pause_shown = true;
  platform::Console& console = ctx.machine->console();
  console.Write("Ready to create output file");
  console.Put('\n');
  console.Put('\r');
  console.Write("change diskettes and strike any key");
  if (ctx.request != nullptr && StdinIsAnInput(ctx)) {
    (void)console.ReadTerminalKey();
  } else {
    console.FlushKeys();
    (void)console.ReadKey(false);
  }
  console.Put('\r');
  console.Put('\n');
}

}  // namespace engine
