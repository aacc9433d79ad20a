// A machine for tests: the platform on an in-memory console that the test can read and feed.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/machine.h"

namespace testing_support {

// A machine small enough to need work files: 12 open files give a handle budget of 5, and 700
// paragraphs (by default) hold a few hundred short records a load; no expanded memory.
inline platform::MachineConfig SmallMachineConfig(uint32_t paragraphs = 700) {
  platform::MachineConfig config;
  config.dos.open_file_limit = 12;
  config.memory.free_paragraphs = paragraphs;
  config.ems.present = false;
  return config;
}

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
