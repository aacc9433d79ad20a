// The command line of sortcall: INPUT-LIST OUTPUT and the command text (or -f FILE), "-" for
// standard input and standard output, -q, --help, --version.
#pragma once

#include <string>

namespace sortcall {

struct Options {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  bool quiet = false;          // -q: no count and status lines
  bool command_from_file = false;
  std::string command_file;    // -f FILE; "-" is standard input
  std::string input_list;      // "-" is standard input
  std::string output;          // "-" is standard output
  std::string command;         // the command text, when not from a file
  std::string error;           // what is wrong, for kUsageError
};

// Reads the arguments (argv[1] on). Options may stand anywhere before "--"; "-" alone is an
// argument, not an option.
Options ParseOptions(int argc, const char* const* argv);

}  // namespace sortcall
