// The machine: puts the fault plan, console, DOS services, memory and expanded memory
// together, and reads the settings of the process's own machine from the environment.
#include "platform/machine.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include <sched.h>

namespace platform {

namespace {

// The cores this process may run on (a process held to some of the host's cores by its
// affinity gets no more threads than those), at least 1.
unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

// A whole decimal number from min to max; false for anything else.
bool ParseNumber(std::string_view text, uint32_t min, uint32_t max, uint32_t* value) {
  if (text.empty() || text.size() > 9) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size() && *value >= min && *value <= max;
}

// "major.minor" (or a bare major: minor 0), each 0-255; "3.30" is major 3, minor 30.
bool ParseVersion(std::string_view text, uint8_t* major, uint8_t* minor) {
  const size_t dot = text.find('.');
  uint32_t a = 0, b = 0;
  if (!ParseNumber(text.substr(0, dot), 0, 255, &a)) return false;
  if (dot != std::string_view::npos && !ParseNumber(text.substr(dot + 1), 0, 255, &b)) {
    return false;
  }
  *major = static_cast<uint8_t>(a);
  *minor = static_cast<uint8_t>(b);
  return true;
}

// The value of a variable; false when it is unset or empty (the default stays).
bool Variable(const char* name, std::string_view* value) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return false;
  *value = text;
  return true;
}

std::string Refused(const char* name, std::string_view value, const char* wanted) {
  std::string message(name);
  message += ": \"";
  message += value;
  message += "\" is not ";
  message += wanted;
  return message;
}

}  // namespace

bool MachineConfig::FromEnvironment(std::string* error) {
  std::string_view value;
  uint32_t number = 0;
  if (Variable("NGLIST_DOS_VERSION", &value) &&
      !ParseVersion(value, &dos.version_major, &dos.version_minor)) {
    *error = Refused("NGLIST_DOS_VERSION", value, "a version \"major.minor\" such as \"5.0\"");
    return false;
  }
  if (Variable("NGLIST_OPEN_FILES", &value)) {
    if (!ParseNumber(value, 5, 255, &number)) {
      *error = Refused("NGLIST_OPEN_FILES", value, "a number of handles from 5 to 255");
      return false;
    }
    dos.open_file_limit = static_cast<int>(number);
  }
  if (Variable("NGLIST_FREE_MEMORY", &value)) {
    // 65,535 paragraphs would let the engine's size query be granted.
    if (!ParseNumber(value, 0, 65534, &number)) {
      *error = Refused("NGLIST_FREE_MEMORY", value, "a number of paragraphs from 0 to 65534");
      return false;
    }
    memory.free_paragraphs = number;
  }
  if (Variable("NGLIST_MACHINE", &value)) {
    if (value != "default" && value != "large") {
      *error = Refused("NGLIST_MACHINE", value, "\"default\" or \"large\"");
      return false;
    }
    large = value == "large";
    if (large) ems.pages = kLargeMachineEmsPages;
  }
  if (Variable("NGLIST_EMS_PAGES", &value)) {
    if (!ParseNumber(value, 0, 2048, &number)) {
      *error = Refused("NGLIST_EMS_PAGES", value,
                       "a number of expanded-memory pages from 0 (none) to 2048");
      return false;
    }
    ems.present = number != 0;
    ems.pages = static_cast<uint16_t>(number);
  }
  if (Variable("NGLIST_THREADS", &value)) {
    if (!ParseNumber(value, 1, 256, &number)) {
      *error = Refused("NGLIST_THREADS", value, "a number of threads from 1 to 256");
      return false;
    }
    threads = number;
  }
  if (Variable("NGLIST_ASYNC_IO", &value)) {
    if (value != "0" && value != "1") {
      *error = Refused("NGLIST_ASYNC_IO", value, "\"0\" or \"1\"");
      return false;
    }
    async_io = value == "1" ? 1 : 0;
  }
  if (Variable("NGLIST_FAULTS", &value)) {
    FaultPlan check;
    if (!check.Parse(value)) {
      *error = Refused("NGLIST_FAULTS", value,
                       "a fault plan \"service:nth:error[:short][,...]\" such as \"read:2:30\"");
      return false;
    }
    faults = std::string(value);
  }
  if (Variable("NGLIST_FAULTS_LOG", &value)) faults_log = std::string(value);
  if (Variable("NGLIST_RECMAN", &value)) {
    if (value != "on" && value != "off") {
      *error = Refused("NGLIST_RECMAN", value, "\"on\" or \"off\"");
      return false;
    }
    recman.loaded = value == "on";
  }
  if (Variable("NGLIST_KEEP_WORK_FILES", &value)) {
    if (value != "0" && value != "1") {
      *error = Refused("NGLIST_KEEP_WORK_FILES", value, "\"0\" or \"1\"");
      return false;
    }
    dos.keep_temporary_files = value == "1";
  }
  if (Variable("NGLIST_RECMAN_HASH_COST", &value) && !ParseHashCost(value, &recman.hash_cost)) {
    *error = Refused("NGLIST_RECMAN_HASH_COST", value,
                     "one of \"interactive\", \"moderate\", \"sensitive\", \"min\"");
    return false;
  }
  return true;
}

Machine::Machine(MachineConfig config, std::unique_ptr<Console> console)
    : large_(config.large),
      workers_(config.threads != 0 ? config.threads : UsableCores()),
      console_(console != nullptr ? std::move(console) : MakeTerminalConsole()) {
  if (!faults_.Parse(config.faults)) {
    // Only a program's own mistake reaches this: the environment is checked before.
    std::fprintf(stderr, "platform: malformed fault plan \"%s\"\n", config.faults.c_str());
    std::abort();
  }
  if (!config.faults_log.empty() && !faults_.StartLog(config.faults_log)) {
    std::fprintf(stderr, "platform: cannot write the fault log \"%s\"\n",
                 config.faults_log.c_str());
    std::exit(2);
  }
  // With one thread every transfer stays in its call, as the engine was written for.
  const unsigned threads = workers_.count();
  config.dos.queued_io = config.async_io < 0 ? threads >= MachineConfig::kQueuedIoThreads
                                             : config.async_io == 1 && threads > 1;
  config.dos.read_ahead = UsableCores() >= MachineConfig::kReadAheadCores;
  dos_ = std::make_unique<Dos>(config.dos, &faults_, console_.get());
  memory_ = std::make_unique<DosMemory>(config.memory, &faults_);
  ems_ = std::make_unique<Ems>(config.ems, &faults_);
  recman_ = std::make_unique<RecordManager>(config.recman, &faults_);
}

// The DOS services go first: they may still write to the console while closing.
Machine::~Machine() {
  dos_.reset();
  ems_.reset();
  memory_.reset();
  console_->Flush();
}

namespace {

MachineConfig ConfigOfProcess() {
  MachineConfig config;
  std::string error;
  if (!config.FromEnvironment(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(2);
  }
  return config;
}

}  // namespace

Machine& DefaultMachine() {
  static Machine machine(ConfigOfProcess());
  return machine;
}

}  // namespace platform
