// The command line of sortcall, read into Options.
#include "tools/sortcall/options.h"

#include <string_view>
#include <vector>

namespace sortcall {

namespace {

// Starts from a fresh Options, so whatever was read before the mistake is dropped and just the
// action and the message are set.
Options UsageError(std::string error) {
  Options options;
  options.action = Options::Action::kUsageError;
  options.error = std::move(error);
  return options;
}

}  // namespace

// The loop splits options from positional arguments; these are counted after it, because a -f near
// the end still changes how many are wanted.
Options ParseOptions(int argc, const char* const* argv) {
  Options options;
  std::vector<std::string> arguments;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // The size test lets "-" and the empty string through as arguments, so an empty COMMAND-TEXT
    // still counts as the third one.
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      arguments.emplace_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--help" || arg == "-h") {
      options.action = Options::Action::kHelp;
      return options;
    } else if (arg == "--version") {
      options.action = Options::Action::kVersion;
      return options;
    } else if (arg == "-q") {
      options.quiet = true;
    } else if (arg == "-f") {
      // The next word is taken as the file name whatever it looks like, even "-q"; this check
      // keeps that read inside argv.
      if (i + 1 == argc) return UsageError("-f needs the name of a command file");
      options.command_from_file = true;
      options.command_file = argv[++i];
    } else {
      return UsageError("unknown option '" + std::string(arg) + "'");
    }
  }
  const size_t wanted = options.command_from_file ? 2 : 3;
  if (arguments.size() != wanted) {
    return UsageError(options.command_from_file ? "expected INPUT-LIST OUTPUT -f FILE"
                                                : "expected INPUT-LIST OUTPUT COMMAND-TEXT");
  }
  options.input_list = arguments[0];
  options.output = arguments[1];
  if (!options.command_from_file) options.command = arguments[2];
  // One stream cannot serve twice: reading the command text to its end would leave no data.
  if (options.command_from_file && options.command_file == "-" && options.input_list == "-") {
    return UsageError("standard input cannot hold both the command text and the data");
  }
  return options;
}

}  // namespace sortcall
