// Fuzz target for the reconciliation program's input: the field input of its list files, the
// keyboard line input, and the line-end check of the two lists. The bytes are written as a list
// file and read field by field to the end; every line of them is parsed as a typed reply and
// fed to the prompt loop; and they are the feed's and the board's lists for the line-end check.
// Reading must end, never hand out a field longer than the file or holding a byte the reader
// drops (NUL) or ends fields on outside quotes (comma, CR), must raise only its own run-time
// error at the end, and must leave no file open and the file unchanged.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "driver/line_end_check.h"
#include "driver/runtime/line_input.h"
#include "driver/runtime/run_error.h"
#include "driver/runtime/text_input.h"
#include "platform/machine.h"

namespace {

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "driver input invariant broken: %s\n", what);
  __builtin_trap();
}

std::filesystem::path scratch;
platform::MemoryConsole* console = nullptr;
platform::Machine* machine = nullptr;
int handles = 0;

void RemoveScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
}

std::string ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const char* path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void ReadFields(std::string_view bytes) {
  WriteAll("list.lst", bytes);
  {
    driver::TextInputFile in(machine->dos(), "LIST.LST");
    size_t fields = 0, total = 0;
    bool ended = false;
    while (!ended && !in.AtEnd()) {
      std::string field;
      try {
        field = in.ReadField();
      } catch (const driver::RunError& e) {
        // Blanks alone before the end are no field: the read runs into the end.
        Check(std::string_view(e.what()) == driver::RunMessage::kInputPastEnd,
              "the wrong error in a read");
        ended = true;
      }
      ++fields;
      total += field.size();
      // Every field but the empty one behind a final comma uses up at least one byte.
      Check(fields <= bytes.size() + 1, "fields without input behind them");
      Check(total <= bytes.size(), "fields longer than the file");
      Check(field.find_first_of(std::string_view("\0\x1a", 2)) == std::string::npos,
            "a NUL or end-of-file byte in a field");
      const bool quoted_bytes = field.find_first_of(",\r") != std::string::npos;
      // A comma or CR inside a field can only come from between quotes.
      Check(!quoted_bytes || bytes.find('"') != std::string_view::npos,
            "a field runs over a comma or a line end");
    }
    // At the end at most one empty field (behind a final comma) is left, then the error.
    for (int i = 0; i < 2 && !ended; ++i) {
      try {
        Check(in.ReadField().empty(), "a field after the end");
      } catch (const driver::RunError& e) {
        Check(std::string_view(e.what()) == driver::RunMessage::kInputPastEnd,
              "the wrong error at the end");
        ended = true;
      }
    }
    Check(ended, "reading past the end goes on");
    in.Close();
  }
  Check(machine->dos().OpenHandleCount() == handles, "a file left open");
  Check(ReadAll("list.lst") == bytes, "the list was changed");
}

void ParseLines(std::string_view bytes) {
  console->lines.clear();
  for (size_t start = 0; start <= bytes.size();) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = bytes.substr(start, end - start);
    std::string value;
    const bool one_value = driver::ParseInputLine(line, &value);
    Check(value.size() <= line.size(), "a reply longer than its line");
    if (one_value) Check(line.find(value) != std::string_view::npos, "a reply not from its line");
    if (line.find_first_of(",\"") == std::string_view::npos) {
      Check(one_value, "a plain line refused");
      Check(value.empty() || (value.front() != ' ' && value.front() != '\t' &&
                              value.back() != ' ' && value.back() != '\t'),
            "blanks left around a plain reply");
    }
    console->QueueLine(line);
    start = end + 1;
  }
  // The prompt loop takes lines until one holds a single value, or the input ends.
  console->output.clear();
  const std::string reply = driver::InputLine(*console, "? ");
  Check(reply.size() <= bytes.size(), "a reply longer than the input");
  console->lines.clear();
}

void CheckLineEnds(std::string_view bytes) {
  (void)driver::HasBareLineFeed(bytes);
  (void)driver::MostLinesEndInCrLf(bytes);
  // The two lists of the run, with the bytes split between them by the first byte's value.
  const size_t split = bytes.empty() ? 0 : static_cast<uint8_t>(bytes[0]) % (bytes.size() + 1);
  WriteAll("active", bytes.substr(0, split));
  WriteAll("groups", bytes.substr(split));
  (void)driver::LineEndWarnings(machine->dos());
  Check(machine->dos().OpenHandleCount() == handles, "a list left open by the check");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/nglist-driver-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  scratch = pattern;
  std::atexit(RemoveScratch);
  std::filesystem::current_path(scratch);
  auto owned = std::make_unique<platform::MemoryConsole>();
  console = owned.get();
  machine = new platform::Machine(platform::MachineConfig{}, std::move(owned));
  handles = machine->dos().OpenHandleCount();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ReadFields(bytes);
  ParseLines(bytes);
  CheckLineEnds(bytes);
  return 0;
}
