// sortcall: one engine call from a shell. sortcall INPUT-LIST OUTPUT COMMAND-TEXT runs the job
// and prints the number of records written and the status in the driver's form; the exit code
// is 0 when the status is 0, 1 otherwise.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "nglist/sort_call.h"
#include "platform/machine.h"
#include "tools/sortcall/status_text.h"

namespace {

constexpr char kHelp[] =
    "usage: sortcall INPUT-LIST OUTPUT COMMAND-TEXT\n"
    "\n"
    "Runs one job of the sort/merge engine: sorts, merges, copies, selects, reshapes or\n"
    "removes duplicates from the input files into the output file, as the command text says.\n"
    "\n"
    "  INPUT-LIST    one or more input file names, separated by blanks, commas or '+'\n"
    "                (\"groups.s + active.s\"); STDIN reads standard input\n"
    "  OUTPUT        the output file name\n"
    "  COMMAND-TEXT  the commands, e.g. \"S(#1,C,A) DEL(32) FILETYPE(GP,(10),(26))\";\n"
    "                an empty text copies the input unchanged\n"
    "\n"
    "It prints the two lines\n"
    "  NUMBER OF RECORDS =  <records written>\n"
    "  SORT STATUS       =  <status>\n"
    "and exits with 0 when the status is 0, 1 otherwise (then a line on standard error says\n"
    "what the status means).\n"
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

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away (sortcall ... | head) must not end the job half done: console
  // output that cannot be written is dropped, and data that cannot be written fails the job.
  std::signal(SIGPIPE, SIG_IGN);
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (argc != 4) {
    std::fputs("sortcall: expected INPUT-LIST OUTPUT COMMAND-TEXT (see sortcall --help)\n", stderr);
    return 2;
  }
  platform::Machine& machine = platform::DefaultMachine();
  uint32_t count = 0;  // room for a 32-bit count, in case the text holds 4BYT
  uint16_t status = 0;
  engine::SortRequest request{argv[1], argv[2], argv[3], &count, &status};
  engine::SortCall(request, machine);
  platform::Console& console = machine.console();
  console.Write(ResultLine("NUMBER OF RECORDS = ", engine::LastRecordsWritten()));
  console.Put('\n');
  console.Write(ResultLine("SORT STATUS       = ", status));
  console.Put('\n');
  console.Flush();
  if (status != 0) {
    std::fprintf(stderr, "sortcall: status %u: %s\n", status, sortcall::StatusText(status).c_str());
  }
  return status == 0 ? 0 : 1;
}
