// nglist: reconciles the newsgroups a bulletin board carries ("groups", the board's export)
// with those its news feed supplies ("active") and writes the reports "CUS.LST" and "AUC.LST"
// into the current directory. --help and --version answer without starting the run.
#include <csignal>
#include <cstdio>
#include <string_view>

#include "driver/reconcile.h"
#include "driver/runtime/run_error.h"
#include "nglist/version.h"

namespace {

// The exit code for an argument the program does not know.
constexpr int kUsageExitCode = 2;

constexpr char kHelp[] =
    "Usage: nglist [--help | --version]\n"
    "\n"
    "Reconciles the newsgroups a bulletin board carries with those its news feed\n"
    "supplies. Put the feed's active list (file \"active\", lines ended by LF) and the\n"
    "board's export of its groups (file \"groups\", lines ended by CR LF) into a\n"
    "directory, run nglist there and answer its prompt with Y and Enter. It writes\n"
    "  CUS.LST  the groups configured but not supplied, with their conference numbers\n"
    "  AUC.LST  the groups supplied but not configured\n"
    "and keeps active.s and groups.s; the active.s, groups.s, master.o and master.s of\n"
    "an earlier run are deleted before the first engine call.\n"
    "\n"
    "Exit status: 0 when every engine call ended with status 0; 1 when one did not\n"
    "(the reports are then incomplete) or a file operation failed; 2 for an unknown\n"
    "argument.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

}  // namespace

int main(int argc, char** argv) {
  // A reader of the console output that goes away (nglist | head) must not end the run half
  // done: what cannot be shown is dropped.
  std::signal(SIGPIPE, SIG_IGN);
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("nglist %s\n", nglist::kVersion);
    return 0;
  }
  if (argc > 1) {
    // The run takes no arguments: a mistyped option must not start it.
    std::fprintf(stderr, "nglist: unknown argument '%s' (nglist --help shows the usage)\n",
                 argv[argc == 2 ? 1 : 2]);
    return kUsageExitCode;
  }
  platform::Machine& machine = platform::DefaultMachine();
  try {
    return driver::RunReconciliation(machine);
  } catch (const driver::RunError& error) {
    driver::PrintRunError(machine.console(), error);
    return driver::kRunErrorExitCode;
  }
}
