// The name check: before any output is created, the output must be none of the inputs, by its
// name or by the file the name really opens; a plain sort, which reads all its input first,
// skips it.
#include <string>

#include "engine/frame/run_sequence.h"
#include "engine/scan/scanner.h"
#include "platform/machine.h"

namespace engine {

namespace {

namespace DosError = platform::DosError;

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

bool IsStdin(std::string_view name) { return EqualsIgnoringCase(name, "STDIN"); }

// True when a name stands for a device that never is a disk file of the job.
bool IsDeviceName(std::string_view name) { return IsStdin(name) || EqualsIgnoringCase(name, "CON"); }

// The file an input name really reads: the file standard input is redirected from for STDIN
// (a pipe or a terminal is no file), the file the name opens for every other name.
bool IdentifyInput(platform::Dos& dos, std::string_view name, platform::FileId* id) {
  if (IsStdin(name)) return dos.IdentifyHandle(platform::kStdinHandle, id) == DosError::kNone;
  return !IsDeviceName(name) && dos.Identify(std::string(name), id) == DosError::kNone;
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

// The output as each input is compared with it: the same name, or the file its whole name
// will really open, so that another spelling, path form or link of an input counts as the same
// file; STDIN redirected from the output file is that file too.
class OutputFile {
 public:
  OutputFile(WorkArea& ctx, std::string_view output) : dos_(ctx.machine->dos()), name_(output) {
    exists_ = !IsDeviceName(output) &&
              dos_.Identify(std::string(ctx.request->output_name), &id_) == DosError::kNone;
  }
  bool Is(std::string_view input) const {
    if (input == name_) return true;
    platform::FileId input_id;
    return exists_ && IdentifyInput(dos_, input, &input_id) && input_id == id_;
  }

 private:
  platform::Dos& dos_;
  std::string_view name_;
  platform::FileId id_;
  bool exists_ = false;
};

// Whether the output is one of the inputs.
bool OutputIsAnInput(WorkArea& ctx, std::string_view output) {
  const OutputFile file(ctx, output);
  Scanner in{ctx.request->input_list, 0, false};
  std::string_view input;
  while (NextName(ctx, in, &input)) {
    if (file.Is(input)) return true;
  }
  return false;
}

}  // namespace

bool CheckNames(WorkArea& ctx) {
  const SortSettings& s = ctx.settings;
  Scanner out{ctx.request->output_name, 0, false};
  std::string_view output;
  const bool output_named = NextName(ctx, out, &output);
  if (NameCheckSkipped(s)) {
    // Allowed, but noted: once the output is made, that input is only in the work files.
    ctx.frame.output_is_input = output_named && OutputIsAnInput(ctx, output);
    return true;
  }
  if (!output_named) return Fail(ctx, Status::kNoOutputName);

  const OutputFile file(ctx, output);
  Scanner in{ctx.request->input_list, 0, false};
  std::string_view input;
  if (!NextName(ctx, in, &input)) return Fail(ctx, Status::kNoInputName);
  int count = 0;
  do {
    ++count;
    if (file.Is(input)) return Fail(ctx, Status::kOutputIsInput);
    if (s.Given(Command::kTag) && count == 2) return Fail(ctx, Status::kTagTwoInputs);
  } while (NextName(ctx, in, &input));
  return true;
}

}  // namespace engine
