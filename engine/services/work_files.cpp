// This call's files in the work directory: their names (a base name with a suffix), their
// creation as new files that move the call to a fresh base name when another job holds the
// name, their deletion and renaming by the exact names they were made under, and the closing
// of every file a call left open.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "engine/services/services.h"
#include "platform/machine.h"

namespace engine {

namespace {

namespace DosError = platform::DosError;

constexpr uint8_t kAnyEntry = platform::Attr::kReadOnly | platform::Attr::kHidden |
                              platform::Attr::kSystem | platform::Attr::kDirectory;
constexpr int kBaseLength = 8;  // "SWmmsshh"
// Base names tried before a creation gives up; each move skips every name in use, so only
// jobs racing for the same names take more than one.
constexpr int kMaxMoves = 1000;

int SlotOf(char suffix) { return WorkFileSlot(suffix); }

uint32_t Bit(int slot) { return slot < 0 ? 0u : uint32_t{1} << slot; }

std::string WorkDir(const WorkArea& ctx) {
  return std::string(ctx.settings.work_dir.data(), ctx.settings.work_dir_length);
}

// The name under a given base: work directory, base, ".", user character, "0", suffix.
std::string NameUnder(const WorkArea& ctx, const char* base, char suffix) {
  std::string name = WorkDir(ctx);
  name.append(base, kBaseLength);
  name += '.';
  name += ctx.settings.user_char;
  name += '0';
  name += suffix;
  return name;
}

bool BaseNameInUse(WorkArea& ctx, const char* base) {
  platform::FindData found;
  return ctx.machine->dos().FindFirst(WorkDir(ctx) + std::string(base, kBaseLength) + ".*",
                                      kAnyEntry, &found) == DosError::kNone;
}

bool NameInUse(WorkArea& ctx, const std::string& name) {
  platform::FindData found;
  return ctx.machine->dos().FindFirst(name, kAnyEntry, &found) == DosError::kNone;
}

// Moves the base name on by hundredths of a second (seconds and minutes carried, the minute
// after 59 being 00) to the next one that no entry of the work directory uses.
void MoveToFreshBaseName(WorkArea& ctx) {
  char* base = ctx.frame.base_name.data();
  auto two = [&](int at) { return (base[at] - '0') * 10 + (base[at + 1] - '0'); };
  int minute = two(2), second = two(4), hundredths = two(6);
  for (int step = 0; step < 60 * 60 * 100; ++step) {
    if (++hundredths == 100) {
      hundredths = 0;
      if (++second == 60) {
        second = 0;
        minute = (minute + 1) % 60;
      }
    }
    char name[32];
    std::snprintf(name, sizeof name, "SW%02d%02d%02d", minute, second, hundredths);
    std::memcpy(base, name, kBaseLength);
    if (!BaseNameInUse(ctx, base)) return;
  }
}

}  // namespace

std::string WorkFileName(const WorkArea& ctx, char suffix) {
  const int slot = SlotOf(suffix);
  const bool made = (ctx.frame.files_made & Bit(slot)) != 0;
  return NameUnder(ctx, made ? ctx.frame.made_under[slot].data() : ctx.frame.base_name.data(),
                   suffix);
}

void CheckBaseNameInWorkDirectory(WorkArea& ctx) {
  if (ctx.settings.work_dir_length == 0) return;
  if (BaseNameInUse(ctx, ctx.frame.base_name.data())) MoveToFreshBaseName(ctx);
}

uint16_t CreateWorkFile(WorkArea& ctx, char suffix, platform::Handle* handle) {
  platform::Dos& dos = ctx.machine->dos();
  const int slot = SlotOf(suffix);
  uint16_t error = DosError::kFileExists;
  for (int move = 0; move < kMaxMoves && error == DosError::kFileExists; ++move) {
    if (move > 0) MoveToFreshBaseName(ctx);
    error = dos.CreateTemporary(NameUnder(ctx, ctx.frame.base_name.data(), suffix), handle);
  }
  if (error == DosError::kNone && slot >= 0) {
    ctx.frame.files_made |= Bit(slot);
    std::memcpy(ctx.frame.made_under[slot].data(), ctx.frame.base_name.data(), kBaseLength);
  }
  return error;
}

uint16_t DeleteWorkFile(WorkArea& ctx, char suffix) {
  const uint16_t error = ctx.machine->dos().Delete(WorkFileName(ctx, suffix));
  if (error == DosError::kNone) ctx.frame.files_made &= ~Bit(SlotOf(suffix));
  return error;
}

uint16_t RenameWorkFile(WorkArea& ctx, char from, char to) {
  platform::Dos& dos = ctx.machine->dos();
  const std::string source = WorkFileName(ctx, from);
  uint16_t error = DosError::kNone;
  bool refused_while_free = false;
  for (int move = 0; move < kMaxMoves; ++move) {
    if (move > 0) MoveToFreshBaseName(ctx);
    const std::string target = NameUnder(ctx, ctx.frame.base_name.data(), to);
    error = dos.Rename(source, target);
    if (error == DosError::kNone) {
      const int slot = SlotOf(to);
      ctx.frame.files_made = (ctx.frame.files_made & ~Bit(SlotOf(from))) | Bit(slot);
      if (slot >= 0) {
        std::memcpy(ctx.frame.made_under[slot].data(), ctx.frame.base_name.data(), kBaseLength);
        const int from_slot = SlotOf(from);
        ctx.frame.bytes_written[slot] = from_slot < 0 ? 0 : ctx.frame.bytes_written[from_slot];
      }
      return error;
    }
    // Refused because another job holds the name: move on. A name that is free again when
    // looked at was most often a short-lived file of a job that shares the base name (made
    // between the deletion of this call's run and the rename): the call moves on once for
    // that too. A second such refusal, or any other, is a failure.
    if (error != DosError::kAccessDenied) return error;
    if (!NameInUse(ctx, target) && std::exchange(refused_while_free, true)) return error;
  }
  return error;
}

bool DeleteWorkFiles(WorkArea& ctx) {
  bool ok = true;
  for (int slot = 0; slot < kWorkFileSlots; ++slot) {
    if ((ctx.frame.files_made & Bit(slot)) == 0) continue;
    const char suffix = slot < kWorkFileSlots - 2   ? kSuffixChars[slot]
                        : slot == kWorkFileSlots - 2 ? 'X'
                                                     : kHeaderFileSuffix;
    const uint16_t error = DeleteWorkFile(ctx, suffix);
    if (error == DosError::kFileNotFound) {
      ctx.frame.files_made &= ~Bit(slot);  // gone already: nothing of this call is left
    } else if (error != DosError::kNone) {
      ok = false;
    }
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
