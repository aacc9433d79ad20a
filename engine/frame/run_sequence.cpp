// The run sequence of one engine call. The order of the phases is fixed: a job without SORT
// and MERG copies its input load by load; a SORT job whose input fits in one memory load
// writes straight to the output; otherwise every load becomes a work file and the work files
// are merged (in between when they reach the handle budget, at the end into the output).
#include "engine/frame/run_sequence.h"

#include <cstdio>
#include <string>
#include <vector>

#include "engine/command/handlers.h"
#include "engine/scan/scanner.h"
#include "engine/extra/extra_runs.h"
#include "engine/frame/phases.h"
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

// A name of a text read with the file-name separators (the scanner is the caller's).
bool NextName(WorkArea& ctx, Scanner& scanner, std::string_view* name) {
  scanner.file_name_mode = true;
  Token token;
  if (!NextToken(scanner, ctx.settings.quote, &token)) return false;
  *name = token.text;
  return true;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// True when a name stands for a device that never is a disk file of the job.
bool IsDeviceName(std::string_view name) {
  return EqualsIgnoringCase(name, "STDIN") || EqualsIgnoringCase(name, "CON");
}

// The name check can be skipped for a plain sort: it reads all its input before the output
// is created.
bool NameCheckSkipped(const SortSettings& s) {
  if (!s.Given(Command::kSort) || s.Given(Command::kMerg) || s.Given(Command::kTag)) return false;
  if (s.Given(Command::kOver)) return true;
  for (Command c : {Command::kAddr, Command::kDupo, Command::kDupi, Command::kDupe,
                    Command::kDups, Command::kSum, Command::kKeyo, Command::kLimi,
                    Command::kIncl, Command::kOmit, Command::kOrig, Command::kOutf,
                    Command::kOutr}) {
    if (s.Given(c)) return false;
  }
  return true;
}

// Chooses where the load just read goes (the output, a new work file, or nowhere).
void ChooseDestination(WorkArea& ctx) {
  FrameState& frame = ctx.frame;
  frame.header_due = false;
  if (ctx.settings.Given(Command::kSort)) {
    if (frame.end_of_input && frame.run_count == 0) {
      frame.destination = Destination::kOutput;
    } else if (ctx.memory.table.count == 0) {
      frame.destination = Destination::kNone;
      return;
    } else {
      frame.destination = Destination::kWorkFile;
      ++frame.run_count;
      return;
    }
  } else {
    frame.destination = Destination::kOutput;
  }
  frame.header_due = ctx.settings.header_retained;
}

// The cycles of step 7: returns when the job is done or has failed.
bool RunCycles(WorkArea& ctx) {
  const SortSettings& s = ctx.settings;
  for (;;) {
    if (!BreakCheck(ctx)) return false;
    if (s.Has(FileType::kBt)) return IndexedFileRun(ctx);
    if (s.Given(Command::kMerg)) {
      ctx.frame.merge_pass = 1;
      return MergeJob(ctx);
    }
    if (!ReadMemoryLoad(ctx)) return false;
    if (s.Given(Command::kIncl) || s.Given(Command::kOmit)) SelectRecords(ctx);
    if (s.Given(Command::kSort)) SortMemoryLoad(ctx);
    ChooseDestination(ctx);
    if (ctx.frame.destination != Destination::kNone && !WritingPass(ctx)) return false;
    if (!ctx.frame.end_of_input) {
      if (ctx.frame.run_count >= ctx.frame.handle_budget && !IntermediateMerge(ctx)) {
        return false;
      }
      continue;
    }
    if (ctx.frame.run_count == 0) return true;
    ctx.frame.merge_pass = 1;
    return FinalMerge(ctx);
  }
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

bool CheckNames(WorkArea& ctx) {
  const SortSettings& s = ctx.settings;
  if (NameCheckSkipped(s)) return true;
  Scanner out{ctx.request->output_name, 0, false};
  std::string_view output;
  if (!NextName(ctx, out, &output)) return Fail(ctx, Status::kNoOutputName);

  // The output is compared with every input by the file its whole name will really open,
  // so that another spelling, path form or link of an input counts as the same file.
  platform::Dos& dos = ctx.machine->dos();
  platform::FileId output_id;
  const std::string output_text(ctx.request->output_name);
  const bool output_exists = !IsDeviceName(output) &&
                             dos.Identify(output_text, &output_id) == DosError::kNone;

  Scanner in{ctx.request->input_list, 0, false};
  std::string_view input;
  if (!NextName(ctx, in, &input)) return Fail(ctx, Status::kNoInputName);
  int count = 0;
  do {
    ++count;
    if (input == output) return Fail(ctx, Status::kOutputIsInput);
    platform::FileId input_id;
    if (output_exists && !IsDeviceName(input) &&
        dos.Identify(std::string(input), &input_id) == DosError::kNone && input_id == output_id) {
      return Fail(ctx, Status::kOutputIsInput);
    }
    if (s.Given(Command::kTag) && count == 2) return Fail(ctx, Status::kTagTwoInputs);
  } while (NextName(ctx, in, &input));
  return true;
}

void Terminate(WorkArea& ctx) {
  // Whatever a failed phase left open is closed (an unfinished output is not finished), so
  // that no handle outlives the call.
  CloseInputs(ctx);
  CloseMergeInputs(ctx);
  CloseOutputs(ctx);
  if (ctx.settings.memory_files) WriteResultMemoryFiles(ctx);
  if (ctx.settings.Given(Command::kVerb)) {
    ctx.machine->console().SetCursor(ctx.settings.saved_row, ctx.settings.saved_col);
  }
  ReleaseWorkMemory(ctx);
  if (ctx.status != Status::kOk) return;
  if (ctx.settings.header_retained) (void)DeleteHeaderFile(ctx);
}

void Run(WorkArea& ctx) {
  [&] {
    if (!Initialise(ctx)) return;
    if (!ParseCommandText(ctx)) return;
    ShowPhase(ctx, "CHKNAME...");
    if (!CheckNames(ctx)) return;
    ShowPhase(ctx, "ALLOCATE..");
    if (!AllocateWorkMemory(ctx)) return;
    ShowPhase(ctx, "CHKHDR....");
    if (!CheckHeader(ctx)) return;
    if (ctx.settings.header_retained && !RetainHeader(ctx)) return;
    (void)RunCycles(ctx);
  }();
  Terminate(ctx);
}

}  // namespace engine
