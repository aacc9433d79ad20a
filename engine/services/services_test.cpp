// The frame's services on a test machine: phase messages, the terminate key with the deletion
// of this call's work files, and the closing of whatever a call left open.
#include "engine/services/services.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/machine.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_machine.h"

namespace engine {
namespace {

using testing_support::TempDir;
using testing_support::TestMachine;

TEST(ShowPhase, TextBlankCountFiveBlanksAtTheMessagePosition) {
  TestMachine t;
  WorkArea ctx;
  SortRequest request{};
  ctx.Reset(t.machine.get(), &request);
  ctx.frame.records_read = 1234;
  ctx.frame.records_written = 56;
  ShowPhase(ctx, "READING...");
  EXPECT_EQ(t.console->output, "") << "no message without VERB";

  ctx.settings.SetGiven(Command::kVerb);
  ctx.settings.message_row = 3;
  ctx.settings.message_col = 5;
  ShowPhase(ctx, "READING...");
  EXPECT_EQ(t.console->screen[3].substr(5, 20), "READING... 1234     ");
  ctx.frame.show_written = true;
  ShowPhase(ctx, "MERGING...");
  EXPECT_EQ(t.console->screen[3].substr(5, 20), "MERGING... 56       ");
  EXPECT_FALSE(ctx.frame.show_written) << "the written-count flag is cleared after a message";
  ShowPhase(ctx, "WRITING...");
  EXPECT_EQ(t.console->screen[3].substr(5, 20), "WRITING... 1234     ");
}

class BreakCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx.Reset(t.machine.get(), &request);
    std::snprintf(ctx.frame.base_name.data(), ctx.frame.base_name.size(), "SW071542.00");
    ctx.settings.SetGiven(Command::kTerm);
  }
  TempDir dir;
  TestMachine t;
  WorkArea ctx;
  SortRequest request{};
};

TEST_F(BreakCheckTest, OtherKeysAreDroppedAndEscapeStopsTheJob) {
  t.console->QueueKeys("ab");
  EXPECT_TRUE(BreakCheck(ctx));
  EXPECT_TRUE(t.console->keys.empty()) << "keys that do not match are dropped";
  dir.Write(WorkFileName(ctx, '1'), "run");
  dir.Write(WorkFileName(ctx, kHeaderFileSuffix), "header");
  dir.Write("SW999999.001", "someone else's");
  t.console->QueueKeys("x\x1b");
  EXPECT_FALSE(BreakCheck(ctx));
  EXPECT_EQ(ctx.status, Status::kOperatorBreak);
  EXPECT_EQ(dir.Listing(), "SW999999.001 ") << "this call's work files are deleted";
}

TEST_F(BreakCheckTest, WithoutTermKeysStayInTheBuffer) {
  ctx.settings.SetGiven(Command::kTerm, false);
  t.console->QueueKeys("\x1b");
  EXPECT_TRUE(BreakCheck(ctx));
  EXPECT_EQ(t.console->keys.size(), 1u);
}

TEST_F(BreakCheckTest, ExtendedTerminateKey) {
  ctx.settings.terminate_key = 0;
  ctx.settings.terminate_ext = 59;  // F1
  t.console->QueueKeys(std::string("\x1b\0\x3c", 3));  // Escape and F2 do not stop it
  EXPECT_TRUE(BreakCheck(ctx));
  t.console->QueueKeys(std::string("\0\x3b", 2));
  EXPECT_FALSE(BreakCheck(ctx));
  EXPECT_EQ(ctx.status, Status::kOperatorBreak);
}

TEST_F(BreakCheckTest, ConfirmationAsksAgainUntilYOrN) {
  ctx.settings.confirm = true;
  ctx.settings.prompt_row = 24;
  ctx.settings.prompt_col = 0;
  t.console->QueueKeys("\x1bxn");
  EXPECT_TRUE(BreakCheck(ctx)) << "n continues the job";
  EXPECT_EQ(t.console->screen[24].substr(0, 22), "Terminate Sort?(y/n):n");
  size_t prompts = 0;
  for (size_t at = 0; (at = t.console->output.find("Terminate Sort?(y/n):", at)) !=
                      std::string::npos;
       ++at) {
    ++prompts;
  }
  EXPECT_EQ(prompts, 2u) << "x asks again";
  t.console->QueueKeys("\x1bY");
  EXPECT_FALSE(BreakCheck(ctx));
  EXPECT_EQ(ctx.status, Status::kOperatorBreak);
}

TEST_F(BreakCheckTest, FailedDeletionIs312) {
  dir.Write(WorkFileName(ctx, '1'), "run");
  ASSERT_TRUE(t.machine->faults().Parse("delete:1:5"));
  t.console->QueueKeys("\x1b");
  EXPECT_FALSE(BreakCheck(ctx));
  EXPECT_EQ(ctx.status, Status::kWorkFileDelete);
}

TEST(CloseLeftOpen, ClosesTheInputTheMergeInputsAndTheOutputUnfinished) {
  TempDir dir;
  dir.Write("in", "a\r\n");
  TestMachine t;
  WorkArea ctx;
  SortRequest request{};
  ctx.Reset(t.machine.get(), &request);
  platform::Dos& dos = t.machine->dos();
  const int standard = dos.OpenHandleCount();
  ASSERT_EQ(dos.Open("in", 0, &ctx.input.handle), platform::DosError::kNone);
  ctx.input.open = true;
  // Merge inputs 0 and 2 are open; input 1 was closed before.
  ctx.merge.opened = 3;
  for (int i : {0, 2}) {
    ASSERT_EQ(dos.Open("in", 0, &ctx.merge.inputs[i].handle), platform::DosError::kNone);
    ctx.merge.inputs[i].open = true;
  }
  ASSERT_EQ(dos.Create("out", 0, &ctx.output.handle), platform::DosError::kNone);
  ctx.output.open = true;
  ctx.output.fill = 7;
  ASSERT_EQ(dos.OpenHandleCount(), standard + 4);

  CloseLeftOpen(ctx);
  EXPECT_EQ(dos.OpenHandleCount(), standard);
  EXPECT_FALSE(ctx.input.open);
  EXPECT_FALSE(ctx.merge.inputs[0].open);
  EXPECT_FALSE(ctx.merge.inputs[2].open);
  EXPECT_FALSE(ctx.output.open);
  EXPECT_EQ(ctx.output.fill, 0u) << "what the buffer held is not written";
  EXPECT_EQ(dir.Read("out"), "");
  // A handle number given out again after that belongs to someone else: a second call
  // closes nothing.
  platform::Handle other = 0;
  ASSERT_EQ(dos.Open("in", 0, &other), platform::DosError::kNone);
  CloseLeftOpen(ctx);
  EXPECT_EQ(dos.OpenHandleCount(), standard + 1);
  (void)dos.Close(other);
  EXPECT_EQ(ctx.status, Status::kOk);
}

}  // namespace
}  // namespace engine
