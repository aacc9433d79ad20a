// The reconciliation run on an in-memory console, where a platform call can be made to fail:
// what the run does when an earlier run's intermediate file cannot be deleted.
#include "driver/reconcile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "driver/runtime/run_error.h"
#include "platform/machine.h"
#include "tests/support/temp_dir.h"

namespace driver {
namespace {

using testing_support::TempDir;

// Each of the four files left over, one at a time, cannot be deleted (DOS error 5): the run
// stops before the first call, names the file, and leaves the lists and the files it has not
// come to as they were.
TEST(ReconcileTest, StaleFileThatCannotBeDeletedStopsTheRunBeforeTheCalls) {
  const char* kStale[] = {"active.s", "groups.s", "master.o", "master.s"};
  for (int failing = 0; failing < 4; ++failing) {
    SCOPED_TRACE(kStale[failing]);
    TempDir dir;
    dir.Write("active", "alt.a 1 1 y\n");
    dir.Write("groups", "alt.b,3\r\n");
    for (const char* name : kStale) dir.Write(name, std::string("stale ") + name + "\r\n");
    platform::MachineConfig config;
    config.faults = "delete:" + std::to_string(failing + 1) + ":5";
    auto console = std::make_unique<platform::MemoryConsole>();
    platform::MemoryConsole& screen = *console;
    screen.QueueLine("Y");
    platform::Machine machine(config, std::move(console));

    EXPECT_EQ(RunReconciliation(machine), kRunErrorExitCode);
    const std::string& out = screen.output;
    EXPECT_NE(out.find(std::string(RunMessage::kPathFileAccess) + "\r\n" + kStale[failing] +
                       ", left by an earlier run, could not be deleted: no list was\r\n"
                       "processed.\r\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Processing active"), std::string::npos) << out;
    EXPECT_EQ(dir.Read("active"), "alt.a 1 1 y\n");
    EXPECT_EQ(dir.Read("groups"), "alt.b,3\r\n");
    for (int later = failing; later < 4; ++later) {
      EXPECT_EQ(dir.Read(kStale[later]), std::string("stale ") + kStale[later] + "\r\n");
    }
    EXPECT_FALSE(dir.Exists("CUS.LST"));
    EXPECT_FALSE(dir.Exists("AUC.LST"));
  }
}

}  // namespace
}  // namespace driver
