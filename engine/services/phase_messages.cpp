// The phase display of VERB: one line at the message position with the phase and a count.
#include <string>

#include "engine/services/services.h"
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

}  // namespace engine
