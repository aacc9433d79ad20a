// The machine: its settings from the environment (good and malformed values), the parts built
// from one configuration, and the process's default machine refusing a malformed setting.
#include "platform/machine.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace platform {
namespace {

// These tests check how environment strings become a MachineConfig and how a Machine built from it
// turns out. They mostly set variables, call FromEnvironment, build a Machine on a MemoryConsole
// and look at its parts. Environment variables and core affinity belong to the running process and
// outlive a test, so tests that change them put them back at the end. DefaultMachine keeps one
// machine per process and exits on a malformed value, so it is tried in a forked child. A variable
// set by a test has to be in this list for ClearVariables to remove it.
constexpr const char* kVariables[] = {"NGLIST_DOS_VERSION", "NGLIST_OPEN_FILES",
                                      "NGLIST_FREE_MEMORY", "NGLIST_EMS_PAGES", "NGLIST_FAULTS",
                                      "NGLIST_MACHINE", "NGLIST_THREADS", "NGLIST_ASYNC_IO"};

// Also drops values inherited from the shell that started the tests; unsetting a name that is not
// set does no harm.
void ClearVariables() {
  for (const char* name : kVariables) unsetenv(name);
}

TEST(MachineConfig, ReadsTheEnvironmentOverTheDefaults) {
  ClearVariables();
  MachineConfig config;
  std::string error;
  ASSERT_TRUE(config.FromEnvironment(&error)) << error;
  EXPECT_EQ(config.dos.version_major, 5);
  EXPECT_EQ(config.dos.version_minor, 0);
  EXPECT_EQ(config.dos.open_file_limit, 40);
  EXPECT_EQ(config.memory.free_paragraphs, 0xF000u);
  EXPECT_TRUE(config.ems.present);
  EXPECT_EQ(config.ems.pages, 900);
  EXPECT_EQ(config.faults, "");
  EXPECT_FALSE(config.large);
  EXPECT_EQ(config.threads, 0u) << "as many as the host has cores";
  EXPECT_GE(Machine(config, std::make_unique<MemoryConsole>()).workers().count(), 1u);

  // FromEnvironment writes only the fields whose variables are set, so reading again into the same
  // config changes the thread count and keeps the rest.
  setenv("NGLIST_THREADS", "3", 1);
  ASSERT_TRUE(config.FromEnvironment(&error)) << error;
  EXPECT_EQ(config.threads, 3u);
  EXPECT_EQ(Machine(config, std::make_unique<MemoryConsole>()).workers().count(), 3u);
  unsetenv("NGLIST_THREADS");

  // The minor part is read as a whole number, so "3.30" gives 30, not 3. 65534 is the highest
  // paragraph count accepted.
  setenv("NGLIST_DOS_VERSION", "3.30", 1);
  setenv("NGLIST_OPEN_FILES", "20", 1);
  setenv("NGLIST_FREE_MEMORY", "65534", 1);
  setenv("NGLIST_EMS_PAGES", "0", 1);
  setenv("NGLIST_FAULTS", "read:2:30,alloc:1+:8", 1);
  ASSERT_TRUE(config.FromEnvironment(&error)) << error;
  EXPECT_EQ(config.dos.version_major, 3);
  EXPECT_EQ(config.dos.version_minor, 30);
  EXPECT_EQ(config.dos.open_file_limit, 20);
  EXPECT_EQ(config.memory.free_paragraphs, 65534u);
  EXPECT_FALSE(config.ems.present) << "0 pages is no expanded memory";
  EXPECT_EQ(config.faults, "read:2:30,alloc:1+:8");

  // With no dot the whole text is the major number and the minor stays 0.
  setenv("NGLIST_DOS_VERSION", "1", 1);
  setenv("NGLIST_EMS_PAGES", "12", 1);
  setenv("NGLIST_FAULTS", "", 1);  // empty: as if unset
  // A fresh config is needed here: an empty variable leaves its field alone, so the old one would
  // still hold the earlier fault plan.
  config = MachineConfig{};
  ASSERT_TRUE(config.FromEnvironment(&error)) << error;
  EXPECT_EQ(config.dos.version_major, 1);
  EXPECT_EQ(config.dos.version_minor, 0);
  EXPECT_TRUE(config.ems.present);
  EXPECT_EQ(config.ems.pages, 12);
  EXPECT_EQ(config.faults, "");

  // The large machine offers more expanded memory, unless told otherwise.
  ClearVariables();
  setenv("NGLIST_MACHINE", "large", 1);
  config = MachineConfig{};
  ASSERT_TRUE(config.FromEnvironment(&error)) << error;
  EXPECT_TRUE(config.large);
  EXPECT_EQ(config.ems.pages, kLargeMachineEmsPages);
  EXPECT_TRUE(Machine(config, std::make_unique<MemoryConsole>()).large());
  // The page count is read after the machine kind, so 300 replaces the 800 pages of the large
  // machine whichever variable was set first.
  setenv("NGLIST_EMS_PAGES", "300", 1);
  config = MachineConfig{};
  ASSERT_TRUE(config.FromEnvironment(&error)) << error;
  EXPECT_EQ(config.ems.pages, 300);
  setenv("NGLIST_MACHINE", "default", 1);
  config = MachineConfig{};
  ASSERT_TRUE(config.FromEnvironment(&error)) << error;
  EXPECT_FALSE(config.large);
  EXPECT_FALSE(Machine(config, std::make_unique<MemoryConsole>()).large());
  ClearVariables();
}

TEST(MachineConfig, MalformedValuesAreRefusedByName) {
  struct Case {
    const char* name;
    const char* value;
  };
  // Numbers must fill the whole text and lie in range: "5." has an empty minor, "5.0.1" leaves
  // "0.1" as the minor, and parsing takes neither a sign nor a leading space. 4, 256, 65535, 2049,
  // 0 and 257 each lie one step outside their range.
  const Case cases[] = {
      {"NGLIST_DOS_VERSION", "five"},  {"NGLIST_DOS_VERSION", "5."},
      {"NGLIST_DOS_VERSION", "5.0.1"}, {"NGLIST_DOS_VERSION", "256.0"},
      {"NGLIST_OPEN_FILES", "4"},      {"NGLIST_OPEN_FILES", "256"},
      {"NGLIST_OPEN_FILES", "20x"},    {"NGLIST_FREE_MEMORY", "65535"},
      {"NGLIST_FREE_MEMORY", "-1"},    {"NGLIST_FREE_MEMORY", " 100"},
      {"NGLIST_EMS_PAGES", "2049"},    {"NGLIST_EMS_PAGES", "many"},
      {"NGLIST_FAULTS", "read"},       {"NGLIST_FAULTS", "read:0:5"},
      {"NGLIST_FAULTS", "read:1:5,"},  {"NGLIST_MACHINE", "huge"},
      {"NGLIST_THREADS", "0"},         {"NGLIST_THREADS", "257"},
      {"NGLIST_THREADS", "all"},       {"NGLIST_ASYNC_IO", "on"},
      {"NGLIST_ASYNC_IO", "2"},
  };
  for (const Case& c : cases) {
    // Clearing in each round makes sure the refusal comes from this case's variable and not from
    // the one before.
    ClearVariables();
    setenv(c.name, c.value, 1);
    MachineConfig config;
    std::string error;
    EXPECT_FALSE(config.FromEnvironment(&error)) << c.name << "=" << c.value;
    EXPECT_NE(error.find(c.name), std::string::npos) << error;
    EXPECT_NE(error.find(c.value), std::string::npos) << error;
  }
  ClearVariables();
}

// Disk files are written behind only with more than one thread, and never when the setting
// turns it off.
TEST(Machine, QueuedFileTransfersNeedMoreThanOneThread) {
  // A null async leaves the variable unset, so async_io stays -1 and the thread count decides,
  // from 2 up. The last row shows that "1" cannot force queueing on a single thread.
  const struct {
    const char* threads;
    const char* async;
    bool queued;
  } cases[] = {
      {"1", nullptr, false}, {"2", nullptr, true}, {"3", nullptr, true}, {"4", nullptr, true},
      {"15", nullptr, true}, {"4", "0", false},    {"2", "1", true},     {"1", "1", false},
  };
  for (const auto& c : cases) {
    ClearVariables();
    setenv("NGLIST_THREADS", c.threads, 1);
    if (c.async != nullptr) setenv("NGLIST_ASYNC_IO", c.async, 1);
    MachineConfig config;
    std::string error;
    ASSERT_TRUE(config.FromEnvironment(&error)) << error;
    Machine machine(config, std::make_unique<MemoryConsole>());
    EXPECT_EQ(machine.dos().config().queued_io, c.queued)
        << "threads " << c.threads << ", NGLIST_ASYNC_IO " << (c.async ? c.async : "unset");
  }
  ClearVariables();
}

// The bytes after a read are read ahead only where the process may run on four cores or more:
// on fewer the calling thread would wait for the I/O thread at nearly every read.
TEST(Machine, ReadsAheadOnlyOnFourCoresOrMore) {
  cpu_set_t saved;
  CPU_ZERO(&saved);
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  std::vector<int> cores;
  // Takes up to four cores the process already may use; a host with fewer simply runs fewer rounds
  // of the loop below.
  for (int c = 0; c < CPU_SETSIZE && cores.size() < 4; ++c) {
    if (CPU_ISSET(c, &saved)) cores.push_back(c);
  }
  for (size_t n = 1; n <= cores.size(); ++n) {
    cpu_set_t some;
    CPU_ZERO(&some);
    for (size_t k = 0; k < n; ++k) CPU_SET(cores[k], &some);
    // Must come before the Machine is built, because its constructor counts the usable cores.
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    ClearVariables();
    // A fixed thread count keeps queued_io true in every round, so only read_ahead varies with the
    // cores.
    setenv("NGLIST_THREADS", "4", 1);
    MachineConfig config;
    std::string error;
    ASSERT_TRUE(config.FromEnvironment(&error)) << error;
    Machine machine(config, std::make_unique<MemoryConsole>());
    EXPECT_TRUE(machine.dos().config().queued_io) << n << " cores";
    EXPECT_EQ(machine.dos().config().read_ahead, n >= 4) << n << " cores";
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  ClearVariables();
}

TEST(Machine, PartsFollowTheConfiguration) {
  MachineConfig config;
  config.dos.version_major = 3;
  config.dos.version_minor = 10;
  config.memory.free_paragraphs = 700;
  config.ems.present = false;
  config.faults = "alloc:2:7";
  auto console = std::make_unique<MemoryConsole>();
  // The machine takes ownership of the console; this pointer stays good only while the machine
  // lives.
  MemoryConsole* shown = console.get();
  Machine machine(config, std::move(console));

  uint8_t major = 0, minor = 0;
  machine.dos().Version(&major, &minor);
  EXPECT_EQ(major, 3);
  EXPECT_EQ(minor, 10);
  EXPECT_FALSE(machine.ems().Present());
  uint16_t segment = 0, largest = 0;
  // Asks for more than the 700 free paragraphs, so it fails and reports the largest block. It also
  // counts as the first allocation of the fault plan.
  EXPECT_EQ(machine.memory().Allocate(65535, &segment, &largest), DosError::kInsufficientMemory);
  EXPECT_EQ(largest, 700);
  // 600 paragraphs would fit in 700, so the error 7 can only come from the plan "alloc:2:7", which
  // strikes the second allocation.
  EXPECT_EQ(machine.memory().Allocate(600, &segment, &largest), 7) << "the configured fault";
  EXPECT_EQ(&machine.console(), shown);
  machine.console().Write("hi");
  EXPECT_EQ(shown->output, "hi");
}

// Without a thread count the machine takes as many threads as the cores the process may run
// on: held to one core it has one thread, held to two (where the host has them) two.
TEST(Machine, ThreadsFollowTheCoresTheProcessMayRunOn) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  std::vector<int> cores;
  for (int c = 0; c < CPU_SETSIZE && cores.size() < 2; ++c) {
    if (CPU_ISSET(c, &saved)) cores.push_back(c);
  }
  cpu_set_t held;
  CPU_ZERO(&held);
  for (const int c : cores) {
    // The set grows from round to round: one core first, then two.
    CPU_SET(c, &held);
    ASSERT_EQ(sched_setaffinity(0, sizeof held, &held), 0);
    MachineConfig config;
    config.threads = 0;
    Machine machine(config, std::make_unique<MemoryConsole>());
    EXPECT_EQ(machine.workers().count(), static_cast<unsigned>(CPU_COUNT(&held)));
    config.threads = 5;
    EXPECT_EQ(Machine(config, std::make_unique<MemoryConsole>()).workers().count(), 5u)
        << "a thread count given stands";
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

// Runs DefaultMachine in a child with one variable set; returns its exit code and stderr.
int DefaultMachineIn(const char* name, const char* value, std::string* err) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    dup2(fds[1], 2);
    ClearVariables();
    setenv(name, value, 1);
    uint8_t major = 0, minor = 0;
    // The machine is built on the first call in a process. Had the parent called this before the
    // fork, the child would inherit that machine and ignore the variable.
    DefaultMachine().dos().Version(&major, &minor);
    // Leaves without running exit handlers or the rest of the test program. Version 3.1 gives code
    // 31; a version giving 2 would look like the exit for a malformed value.
    _exit(major * 10 + minor);
  }
  // The parent must close its write end, or the read loop would never see the end of the pipe.
  close(fds[1]);
  char buffer[512];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) err->append(buffer, size_t(n));
  close(fds[0]);
  int status = 0;
  // Waiting comes after the pipe is drained, so a child with much to print cannot block on a full
  // pipe while the parent waits.
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DefaultMachine, TakesTheEnvironmentAndExitsOnAMalformedValue) {
  std::string err;
  EXPECT_EQ(DefaultMachineIn("NGLIST_DOS_VERSION", "3.1", &err), 31);
  // Output is appended to err, so this emptiness check has to come before the failing run.
  EXPECT_EQ(err, "");
  EXPECT_EQ(DefaultMachineIn("NGLIST_EMS_PAGES", "lots", &err), 2);
  EXPECT_NE(err.find("NGLIST_EMS_PAGES"), std::string::npos) << err;
}

}  // namespace
}  // namespace platform
