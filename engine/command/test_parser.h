// For the parser's tests: a work area on a test machine with an in-memory console, reset
// before every parse as a call would reset it, so that each text is read on fresh settings.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/command/command.h"
#include "engine/state/work_area.h"
#include "platform/machine.h"

namespace engine {

class TestParser {
 public:
  TestParser() {
    auto console = std::make_unique<platform::MemoryConsole>();
    console_ = console.get();
    machine_ = std::make_unique<platform::Machine>(platform::MachineConfig{}, std::move(console));
    ctx_ = std::make_unique<WorkArea>();
  }

  // Resets the work area for a call with this command text; the settings may then be changed
  // before Run (for what a caller, not the text, sets: the record-level entry).
  SortSettings& Begin(std::string_view text) {
    text_ = std::string(text);
    request_ = SortRequest{"in", "out", text_, nullptr, nullptr};
    ctx_->Reset(machine_.get(), &request_);
    return ctx_->settings;
  }
  // Parses the text given to Begin; the status (0 on success).
  SortStatus Run() {
    const bool ok = ParseCommandText(*ctx_);
    EXPECT_EQ(ok, ctx_->status == Status::kOk) << "result and status agree for: " << text_;
    return ctx_->status;
  }
  SortStatus Parse(std::string_view text) {
    Begin(text);
    return Run();
  }

  const SortSettings& settings() const { return ctx_->settings; }
  WorkArea& ctx() { return *ctx_; }
  platform::MemoryConsole& console() { return *console_; }
  platform::Machine& machine() { return *machine_; }

 private:
  platform::MemoryConsole* console_;
  std::unique_ptr<platform::Machine> machine_;
  std::unique_ptr<WorkArea> ctx_;
  std::string text_;
  SortRequest request_{};
};

}  // namespace engine
