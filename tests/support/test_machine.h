// A machine for tests: the platform on an in-memory console that the test can read and feed.
#pragma once

#include <memory>

#include "platform/machine.h"

namespace testing_support {

struct TestMachine {
  explicit TestMachine(platform::MachineConfig config = {}) {
    auto memory_console = std::make_unique<platform::MemoryConsole>();
    console = memory_console.get();
    machine = std::make_unique<platform::Machine>(config, std::move(memory_console));
  }
  platform::MemoryConsole* console;  // owned by the machine
  std::unique_ptr<platform::Machine> machine;
};

}  // namespace testing_support
