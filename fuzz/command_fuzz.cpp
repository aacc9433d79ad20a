// Fuzz target for the command parser: every text, however wild, must end in a status without a
// crash, a hang or a read outside the text, leave the settings record within its bounds, write
// nothing to the console and leave no file open. Each text is parsed twice: as a SortCall
// would, and as the record-level entry would (which adds its member to the combination check).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "engine/command/command.h"
#include "engine/state/work_area.h"
#include "platform/machine.h"

namespace {

struct Harness {
  platform::MemoryConsole* console = nullptr;
  std::unique_ptr<platform::Machine> machine;
  std::unique_ptr<engine::WorkArea> ctx;
  int handles = 0;
};

Harness* harness = nullptr;
std::filesystem::path scratch;

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "command parser invariant broken: %s\n", what);
  __builtin_trap();
}

void RemoveScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
}

void CheckSettings(const engine::WorkArea& ctx, bool ok, std::string_view text) {
  using namespace engine;
  const SortSettings& s = ctx.settings;
  Check(ok == (ctx.status == Status::kOk), "the result and the status disagree");
  Check(ctx.status < 16000, "a status outside every family");
  Check(ctx.scan.pos <= text.size(), "the scanner left the text");
  if (!ok) return;
  Check(s.key_count <= kMaxKeys, "key count");
  for (int k = 0; k < s.key_count; ++k) {
    Check(s.keys[k].start != 0, "a key at position 0");
    Check(static_cast<int>(s.keys[k].type) < kDataTypeCount, "a key's data type");
    Check(static_cast<int>(s.keys[k].order) <= 1, "a key's order");
  }
  Check(s.condition_count <= kMaxConditions, "condition count");
  Check(s.outrec_count <= kMaxOutrecItems, "output item count");
  Check(s.dup_key_count <= kMaxDupKeys, "duplicate key count");
  Check(s.sum_count <= kMaxSumFields, "summary field count");
  Check(static_cast<int>(s.file_type) < kFileTypeCount, "file type");
  Check(s.file_type_given[static_cast<int>(s.file_type)], "the file type's flag is off");
  Check(s.terminator_count <= s.terminator.size(), "terminator count");
  Check(s.eof_count <= s.eof_bytes.size(), "end-of-file count");
  Check(s.bt_owner_length <= s.bt_owner.size(), "owner name length");
  Check(s.bt_start_key_length <= s.bt_start_key.size(), "starting key length");
  Check(s.bt_end_key_length <= s.bt_end_key.size(), "ending key length");
  Check(s.work_dir_length < s.work_dir.size() && s.work_dir[s.work_dir_length] == '\0',
        "work directory");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A scratch directory with one good collating table, so that ALTS(t) can succeed.
  char pattern[] = "/tmp/nglist-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  scratch = pattern;
  std::atexit(RemoveScratch);
  std::filesystem::current_path(scratch);
  std::string table(265, '\0');
  table[0] = '\xac';
  std::ofstream(scratch / "t", std::ios::binary) << table;

  harness = new Harness;
  auto console = std::make_unique<platform::MemoryConsole>();
  harness->console = console.get();
  harness->machine =
      std::make_unique<platform::Machine>(platform::MachineConfig{}, std::move(console));
  harness->ctx = std::make_unique<engine::WorkArea>();
  harness->handles = harness->machine->dos().OpenHandleCount();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The text is the fuzzer's own buffer, so that a read behind its end is caught.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  engine::SortRequest request{"in", "out", text, nullptr, nullptr};
  engine::WorkArea& ctx = *harness->ctx;
  for (bool record_level : {false, true}) {
    ctx.Reset(harness->machine.get(), &request);
    ctx.settings.record_level = record_level;
    const bool ok = engine::ParseCommandText(ctx);
    CheckSettings(ctx, ok, text);
    Check(harness->console->output.empty(), "the parse wrote to the console");
    Check(harness->machine->dos().OpenHandleCount() == harness->handles, "a file left open");
  }
  return 0;
}
