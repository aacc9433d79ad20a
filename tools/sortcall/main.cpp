// sortcall: one engine call from a shell. sortcall INPUT-LIST OUTPUT COMMAND-TEXT runs the job
// and prints the number of records written and the status in the driver's form; the exit code
// is 0 when the status is 0, 1 otherwise, 2 for a wrong command line. "-" reads the data from
// standard input or writes it to standard output (the two lines then go to standard error).
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "nglist/sort_call.h"
#include "nglist/version.h"
#include "platform/machine.h"
#include "tools/sortcall/input_check.h"
#include "tools/sortcall/options.h"
#include "tools/sortcall/status_text.h"

namespace {

constexpr int kUsageExitCode = 2;

constexpr char kHelp[] =
    "usage: sortcall [-q] INPUT-LIST OUTPUT COMMAND-TEXT\n"
    "       sortcall [-q] -f FILE INPUT-LIST OUTPUT\n"
    "\n"
    "Runs one job of the sort/merge engine: sorts, merges, copies, selects, reshapes or\n"
    "removes duplicates from the input files into the output file, as the command text says.\n"
    "\n"
    "  INPUT-LIST    one or more input file names, separated by blanks, commas or '+'\n"
    "                (\"groups.s + active.s\"); STDIN or - reads standard input\n"
    "  OUTPUT        the output file name; - writes the data to standard output\n"
    "  COMMAND-TEXT  the commands, e.g. \"S(#1,C,A) DEL(32) FILETYPE(GP,(10),(26))\";\n"
    "                an empty text copies the input unchanged\n"
    "  -f FILE       read the command text from FILE (- for standard input)\n"
    "  -q            leave out the two result lines\n"
    "  --version     show the version\n"
    "\n"
    "It prints the two lines\n"
    "  NUMBER OF RECORDS =  <records written>\n"
    "  SORT STATUS       =  <status>\n"
    "(on standard error when OUTPUT is -) and exits with 0 when the status is 0, 1\n"
    "otherwise: then a line on standard error says what the status means and, where it is\n"
    "known, the file or the command word (with its offset from 0 in the command text).\n"
    "Lines are ended by CR LF unless FILETYPE says otherwise; a warning on standard error\n"
    "names an input whose lines end in LF alone, which FILETYPE(GP,(10),(26)) reads.\n"
    "\n"
    "Status families: 0 success; 201-209 an error inside a list of the command text (keys,\n"
    "conditions, output items, duplicate keys); 210-351 a failure while running (files,\n"
    "memory, work files); 600+s a status s of the indexed-record manager; 10000+n an error in\n"
    "the arguments of command number n; 10000+100a+b commands a and b may not be combined.\n"
    "\n"
    "Platform settings (environment variables):\n"
    "  NGLIST_DOS_VERSION   \"major.minor\" reported by the version query (default 5.0)\n"
    "  NGLIST_OPEN_FILES    open-file limit of the handle table (default 40)\n"
    "  NGLIST_FREE_MEMORY   free conventional memory in paragraphs of 16 bytes (default 61440)\n"
    "  NGLIST_EMS_PAGES     expanded-memory pages of 16 KB offered; 0 means none (default 900)\n"
    "  NGLIST_MACHINE       default, or large: bigger memory loads, fewer work files\n"
    "  NGLIST_THREADS       threads for sorting and merging in parts (default: the cores it may\n"
    "                       run on)\n"
    "  NGLIST_ASYNC_IO      0: disk files are not written behind on another thread; 1 (the\n"
    "                       default): they are with 2 threads or more, and read ahead where\n"
    "                       the process may run on 4 cores or more\n"
    "  NGLIST_RECMAN        off: the record manager of FILE(BT) is not there (status 620)\n"
    "  NGLIST_RECMAN_HASH_COST  cost of the owner-name hash (default interactive)\n"
    "  NGLIST_KEEP_WORK_FILES  1: the work files of a failed or signalled job stay (default 0)\n"
    "  NGLIST_FAULTS        make platform calls fail: \"service:nth:error[:short][,...]\"\n";

// A number as the driver prints it in its print zone: after the 20-column label, eight blanks
// to column 29, the sign position, the digits and one blank.
std::string ResultLine(std::string_view label, int64_t value) {
  std::string line(label);
  line.append(8, ' ');
  line += value < 0 ? '-' : ' ';
  line += std::to_string(value < 0 ? -value : value);
  line += ' ';
  return line;
}

// The whole of a file, or of standard input for "-".
bool ReadCommandFile(const std::string& name, std::string* text) {
  FILE* file = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
  if (file == nullptr) return false;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text->append(buffer, n);
  const bool ok = !std::ferror(file);
  if (file != stdin) std::fclose(file);
  return ok;
}

// The error line of a failed job: the status, its meaning, and where the engine knows it
// (`file` is the failed file as the user named it, or empty).
std::string ErrorLine(uint16_t status, const std::string& file,
                      const engine::FailurePlace& place) {
  std::string line = "sortcall: status " + std::to_string(status) + ": " +
                     sortcall::StatusText(status);
  if (!file.empty()) {
    line += " (" + file + ")";
  } else if (!place.command_word.empty()) {
    line += " (at \"" + place.command_word + "\", offset " +
            std::to_string(place.command_offset) + " of the command text)";
  }
  return line + "\n";
}

int Run(const sortcall::Options& options) {
  std::string command = options.command;
  if (options.command_from_file && !ReadCommandFile(options.command_file, &command)) {
    std::fprintf(stderr, "sortcall: cannot read the command file \"%s\": %s\n",
                 options.command_file.c_str(), std::strerror(errno));
    return kUsageExitCode;
  }
  platform::MachineConfig config;
  std::string error;
  if (!config.FromEnvironment(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return kUsageExitCode;
  }
  // With the data on standard output the console (phase messages, the result lines) moves to
  // standard error, and the engine's output is the console device, whose writes are the data.
  const bool data_to_stdout = options.output == "-";
  if (data_to_stdout) config.dos.data_fd = 1;
  platform::Machine machine(config, data_to_stdout ? platform::MakeTerminalConsole(0, 2)
                                                   : platform::MakeTerminalConsole());
  const std::string input_list = options.input_list == "-" ? "STDIN" : options.input_list;
  const std::string output = data_to_stdout ? "CON" : options.output;

  if (sortcall::ReadsAsTxt(command)) {
    for (const std::string& name : sortcall::LfOnlyInputs(machine.dos(), input_list)) {
      std::fprintf(stderr,
                   "sortcall: warning: the lines of \"%s\" end in LF, not CR LF: as TXT it is "
                   "read as one record; FILETYPE(GP,(10),(26)) reads lines ended by LF\n",
                   name.c_str());
    }
  }

  uint32_t count = 0;  // room for a 32-bit count, in case the text holds 4BYT
  uint16_t status = 0;
  engine::SortRequest request{input_list, output, command, &count, &status};
  engine::SortCall(request, machine);
  platform::Console& console = machine.console();
  if (!options.quiet) {
    console.Write(ResultLine("NUMBER OF RECORDS = ", engine::LastRecordsWritten()));
    console.Put('\n');
    console.Write(ResultLine("SORT STATUS       = ", status));
    console.Put('\n');
  }
  console.Flush();
  if (status != 0) {
    const engine::FailurePlace place = engine::LastFailurePlace();
    // The streams by what the user gave for them.
    std::string file;
    if (data_to_stdout && place.file == output) {
      file = "standard output";
    } else if (options.input_list == "-" && place.file == input_list) {
      file = "standard input";
    } else if (!place.file.empty()) {
      file = "file \"" + place.file + "\"";
    }
    std::fputs(ErrorLine(status, file, place).c_str(), stderr);
  }
  return status == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away (sortcall ... | head) must not end the job half done: console
  // output that cannot be written is dropped, and data that cannot be written fails the job.
  std::signal(SIGPIPE, SIG_IGN);
  const sortcall::Options options = sortcall::ParseOptions(argc, argv);
  switch (options.action) {
    case sortcall::Options::Action::kHelp:
      std::fputs(kHelp, stdout);
      return 0;
    case sortcall::Options::Action::kVersion:
      std::printf("sortcall %s\n", nglist::kVersion);
      return 0;
    case sortcall::Options::Action::kUsageError:
      std::fprintf(stderr, "sortcall: %s (see sortcall --help)\n", options.error.c_str());
      return kUsageExitCode;
    case sortcall::Options::Action::kRun:
      break;
  }
  return Run(options);
}
