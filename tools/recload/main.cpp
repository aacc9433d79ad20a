// recload: makes a record file for the record manager from a file of fixed-length records or
// of lines, with the keys and the owner name given on the command line. The new file must not
// exist; a load that fails leaves no file behind.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"
#include "platform/recman/record_writer.h"

namespace {

// Turns the command line into a RecordFileSpec and streams the input's records through a
// RecordFileWriter. ParseArguments fills Options, main adds the hash cost from the environment,
// and then Create, Load and Finish run in that order, each only if the one before succeeded. One
// error string is shared: the step that fails fills it and main prints it. A bad command line or
// environment ends the program before the output is created.
constexpr char kHelp[] =
    "usage: recload (--length N | --lines) [--key POS:LEN]... [--owner NAME] INPUT OUTPUT\n"
    "\n"
    "Makes the record file OUTPUT (which must not exist) from INPUT for the record manager.\n"
    "\n"
    "  --length N      INPUT holds records of N bytes each (1 to 65535), one after the other;\n"
    "                  its size must be a multiple of N\n"
    "  --lines         INPUT holds lines: each line without its LF (or CR LF) is a record,\n"
    "                  the records have variable lengths (up to 65535 bytes)\n"
    "  --key POS:LEN   a key of LEN bytes (1 to 255) from byte POS of the record (from 1);\n"
    "                  the first key given is key number 0, the next 1, ... (up to 8)\n"
    "  --owner NAME    the file opens only with this owner name (1 to 8 characters); it is\n"
    "                  stored as a salted hash, never in the clear\n"
    "\n"
    "The cost of the owner hash is set by NGLIST_RECMAN_HASH_COST (interactive, the default;\n"
    "moderate; sensitive; min, for tests only). Exit code 0 when the file is made, 1 when the\n"
    "input cannot be read or the file cannot be made, 2 for a wrong command line.\n";

// Takes decimal digits only, and all of the text: "12x" fails because parsing stops before the
// end. The limit of 9 digits keeps the number (at most 999999999) within uint32_t. *value may have
// been changed even when the result is false.
bool ParseNumber(std::string_view text, uint32_t max, uint32_t* value) {
  if (text.empty() || text.size() > 9) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size() && *value >= 1 && *value <= max;
}

// fixed and lines are kept apart so that giving both options, or neither, can be told from a
// proper choice.
struct Options {
  platform::RecordFileSpec spec;
  bool fixed = false;
  bool lines = false;
  std::string input;
  std::string output;
};

// The command line; false with a message.
bool ParseArguments(int argc, char** argv, Options* options, std::string* error) {
  std::vector<std::string_view> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An option that comes last has no value, so it falls through to the "--" branch and its
    // message.
    const bool has_value = i + 1 < argc;
    if (arg == "--lines") {
      options->lines = true;
    } else if (arg == "--length" && has_value) {
      uint32_t length = 0;
      if (!ParseNumber(argv[++i], platform::kMaxRecordLength, &length)) {
        *error = "--length wants a record length from 1 to 65535";
        return false;
      }
      options->fixed = true;
      // The cast loses nothing, as ParseNumber has already held the length to kMaxRecordLength.
      options->spec.record_length = static_cast<uint16_t>(length);
    } else if (arg == "--key" && has_value) {
      const std::string_view value = argv[++i];
      const size_t colon = value.find(':');
      uint32_t position = 0, length = 0;
      // The missing colon must be tested first: npos + 1 wraps to 0, and the second substr would
      // then take the whole text as the length.
      if (colon == std::string_view::npos ||
          !ParseNumber(value.substr(0, colon), platform::kMaxRecordLength, &position) ||
          !ParseNumber(value.substr(colon + 1), platform::kMaxKeyLength, &length)) {
        *error = "--key wants POS:LEN, a position from 1 and a length from 1 to 255";
        return false;
      }
      if (options->spec.keys.size() == platform::kMaxKeys) {
        *error = "at most 8 keys";
        return false;
      }
      // The size before the push is the key's number, so the first key gets 0. Whether the key
      // lies within the record is not checked here; --length may still follow.
      options->spec.keys.push_back({static_cast<uint8_t>(options->spec.keys.size()),
                                    static_cast<uint16_t>(position),
                                    static_cast<uint16_t>(length)});
    } else if (arg == "--owner" && has_value) {
      options->spec.owner = argv[++i];
      // An empty name is refused, so an empty owner in the spec means that no --owner was given.
      if (options->spec.owner.empty() || options->spec.owner.size() > platform::kMaxOwnerLength) {
        *error = "--owner wants a name of 1 to 8 characters";
        return false;
      }
    } else if (arg.substr(0, 2) == "--") {
      *error = "unknown option or missing value: " + std::string(arg);
      return false;
    } else {
      files.push_back(arg);
    }
  }
  // Equal flags mean both options or neither.
  if (options->fixed == options->lines) {
    *error = "give either --length N or --lines";
    return false;
  }
  if (files.size() != 2) {
    *error = "give the input and the output file";
    return false;
  }
  options->spec.variable = options->lines;
  options->input = files[0];
  options->output = files[1];
  return true;
}

// Reads the records of the input into the writer; false with a message.
bool Load(const Options& options, platform::RecordFileWriter* writer, std::string* error) {
  // Binary mode keeps the bytes as they are. The writer already exists here, so even an input that
  // cannot be opened fails after the output was begun.
  std::ifstream in(options.input, std::ios::binary);
  if (!in) {
    *error = options.input + ": cannot be read";
    return false;
  }
  std::string record;
  if (options.fixed) {
    record.resize(options.spec.record_length);
    for (;;) {
      in.read(record.data(), static_cast<std::streamsize>(record.size()));
      // A short read sets the stream's fail bit, so the count decides: 0 is a clean end, anything
      // else below the record length is a leftover. A file of 8 bytes with length 3 gives 3, 3 and
      // then 2, which is refused.
      const auto got = static_cast<size_t>(in.gcount());
      if (got == 0) break;
      if (got != record.size()) {
        *error = options.input + ": its size is not a multiple of the record length";
        return false;
      }
      if (!writer->Add({reinterpret_cast<const uint8_t*>(record.data()), got}, error)) {
        return false;
      }
    }
  } else {
    // A last line without LF still counts as a record, and an LF at the very end adds no empty
    // one. An empty line in between does reach Add.
    while (std::getline(in, record)) {
      // Only one CR is dropped, so other CRs in the line stay part of the record.
      if (!record.empty() && record.back() == '\r') record.pop_back();
      if (!writer->Add({reinterpret_cast<const uint8_t*>(record.data()), record.size()}, error)) {
        return false;
      }
    }
  }
  // Both loops normally end with the eof and fail bits set; only the bad bit tells a read error
  // from the end of the input.
  if (in.bad()) {
    *error = options.input + ": read error";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  Options options;
  std::string error;
  if (!ParseArguments(argc, argv, &options, &error)) {
    std::fprintf(stderr, "recload: %s\n\n%s", error.c_str(), kHelp);
    return 2;
  }
  platform::MachineConfig machine;
  if (!machine.FromEnvironment(&error)) {
    std::fprintf(stderr, "recload: %s\n", error.c_str());
    return 2;
  }
  // The cost has to be in the spec before Create receives it.
  options.spec.hash_cost = machine.recman.hash_cost;

  // Declared outside the condition so that the writer lives until main returns: its count is read
  // after Finish, and on failure its destruction comes with the return.
  std::unique_ptr<platform::RecordFileWriter> writer;
  if (!platform::RecordFileWriter::Create(options.output, options.spec, &writer, &error) ||
      !Load(options, writer.get(), &error) || !writer->Finish(&error)) {
    std::fprintf(stderr, "recload: %s\n", error.c_str());
    return 1;  // the writer removes the unfinished file
  }
  std::printf("recload: %llu records written to %s\n",
              static_cast<unsigned long long>(writer->records()), options.output.c_str());
  return 0;
}
