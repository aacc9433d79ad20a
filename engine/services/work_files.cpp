// This call's files in the work directory: their names (the base name made at initialisation
// with a suffix) and their deletion when the job is stopped; and the closing of every file a
// call left open.
#include <string>
#include <vector>

#include "engine/services/services.h"
#include "platform/machine.h"

namespace engine {

std::string WorkFileName(const WorkArea& ctx, char suffix) {
  std::string name(ctx.settings.work_dir.data(), ctx.settings.work_dir_length);
  name.append(ctx.frame.base_name.data(), 9);  // "SWmmsshh."
  name += ctx.settings.user_char;
  name += '0';
  name += suffix;
  return name;
}

bool DeleteWorkFiles(WorkArea& ctx) {
  platform::Dos& dos = ctx.machine->dos();
  const std::string pattern = WorkFileName(ctx, '?');
  const std::string dir(ctx.settings.work_dir.data(), ctx.settings.work_dir_length);
  // The names are gathered first, in the order they are found, so that no deletion disturbs
  // the search.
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

void CloseLeftOpen(WorkArea& ctx) {
  platform::Dos& dos = ctx.machine->dos();
  if (ctx.input.open) {
    (void)dos.Close(ctx.input.handle);
    ctx.input.open = false;
    ctx.input.handle = 0;
  }
  MergeState& m = ctx.merge;
  for (uint16_t i = 0; i < m.opened; ++i) {
    MergeInput& in = m.inputs[i];
    if (!in.open) continue;
    in.open = false;
    (void)dos.Close(in.handle);
  }
  if (ctx.output.open) {
    (void)dos.Close(ctx.output.handle);
    ctx.output.open = false;
    ctx.output.handle = 0;
    ctx.output.fill = 0;
  }
}

}  // namespace engine
