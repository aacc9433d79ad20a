// The frame's services on a test machine: phase messages, the terminate key with the deletion
// of this call's work files, the work files' names when other jobs hold them, and the closing
// of whatever a call left open.
#include "engine/services/services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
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
  // Makes this call's work file of the given suffix, as a writing pass does.
  void Make(char suffix) {
    platform::Handle handle = 0;
    ASSERT_EQ(CreateWorkFile(ctx, suffix, &handle), platform::DosError::kNone) << suffix;
    ASSERT_EQ(t.machine->dos().Close(handle), platform::DosError::kNone);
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
  Make('1');
  Make(kHeaderFileSuffix);
  dir.Write("SW999999.001", "someone else's");
  dir.Write("SW071542.002", "another job's, under the same base name");
  t.console->QueueKeys("x\x1b");
  EXPECT_FALSE(BreakCheck(ctx));
  EXPECT_EQ(ctx.status, Status::kOperatorBreak);
  EXPECT_EQ(dir.Listing(), "SW071542.002 SW999999.001 ")
      << "the files this call made are deleted, no other";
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
  Make('1');
  ASSERT_TRUE(t.machine->faults().Parse("delete:1:5"));
  t.console->QueueKeys("\x1b");
  EXPECT_FALSE(BreakCheck(ctx));
  EXPECT_EQ(ctx.status, Status::kWorkFileDelete);
}

// The work-file services share the fixture: a call with base name SW071542 in the current
// directory (or in WORK).
using WorkFiles = BreakCheckTest;

TEST_F(WorkFiles, ANameTakenMovesTheCallToTheNextFreeBaseName) {
  const struct {
    const char* base;      // the call's base name
    const char* planted;   // entries that other jobs hold
    const char* made;      // the name the run of suffix 1 gets
  } cases[] = {
      {"SW071542.00", "", "SW071542.001"},
      {"SW071542.00", "SW071542.001", "SW071543.001"},
      // Any entry under a base name makes it taken: the next one is tried, and the next.
      {"SW071542.00", "SW071542.001 SW071543.00Z SW071544.TXT", "SW071545.001"},
      {"SW075999.00", "sw075999.001", "SW080000.001"},
      {"SW595999.00", "SW595999.001", "SW000000.001"},
  };
  for (const auto& c : cases) {
    TempDir scratch;
    std::snprintf(ctx.frame.base_name.data(), ctx.frame.base_name.size(), "%s", c.base);
    ctx.frame.files_made = 0;
    std::string planted = c.planted;
    for (size_t at = 0; at < planted.size();) {
      const size_t end = std::min(planted.find(' ', at), planted.size());
      scratch.Write(planted.substr(at, end - at), "theirs");
      at = end + 1;
    }
    Make('1');
    EXPECT_EQ(WorkFileName(ctx, '1'), c.made) << c.base << " / " << c.planted;
    EXPECT_EQ(scratch.Read(c.made), "") << "a new, empty file";
    if (!planted.empty()) {
      EXPECT_EQ(scratch.Read(planted.substr(0, planted.find(' '))), "theirs");
    }
    ASSERT_EQ(DeleteWorkFile(ctx, '1'), platform::DosError::kNone);
    EXPECT_FALSE(scratch.Exists(c.made));
  }
}

TEST_F(WorkFiles, FilesKeepTheBaseNameTheyWereMadeUnder) {
  Make('1');
  dir.Write("SW071542.002", "another job's");
  Make('2');  // moves the call on to SW071543
  Make('X');
  EXPECT_EQ(WorkFileName(ctx, '1'), "SW071542.001");
  EXPECT_EQ(WorkFileName(ctx, '2'), "SW071543.002");
  EXPECT_EQ(WorkFileName(ctx, 'X'), "SW071543.00X");
  // The intermediate result takes the name of run 0 under the base now in force; a name
  // another job took meanwhile moves it on once more.
  ASSERT_EQ(DeleteWorkFile(ctx, '1'), platform::DosError::kNone);
  dir.Write("SW071543.001", "a third job's");
  ASSERT_EQ(RenameWorkFile(ctx, 'X', '1'), platform::DosError::kNone);
  EXPECT_EQ(WorkFileName(ctx, '1'), "SW071544.001");
  EXPECT_EQ(dir.Listing(), "SW071542.002 SW071543.001 SW071543.002 SW071544.001 ");
  EXPECT_TRUE(DeleteWorkFiles(ctx));
  EXPECT_EQ(dir.Listing(), "SW071542.002 SW071543.001 ") << "by exact name, never a pattern";
  EXPECT_TRUE(DeleteWorkFiles(ctx)) << "nothing is left to delete";
}

// A refusal whose name is free when looked at (another job's file that came and went, or
// any other reason) moves the call on once; refused again, the rename fails and the file
// keeps its name.
TEST_F(WorkFiles, ARenameRefusedWhileTheNameIsFreeMovesOnOnceThenFails) {
  Make('X');
  ASSERT_TRUE(t.machine->faults().Parse("rename:1:5"));
  ASSERT_EQ(RenameWorkFile(ctx, 'X', '1'), platform::DosError::kNone);
  EXPECT_EQ(WorkFileName(ctx, '1'), "SW071543.001");
  EXPECT_EQ(dir.Listing(), "SW071543.001 ");

  t.machine->faults().Clear();
  Make('X');
  ASSERT_TRUE(t.machine->faults().Parse("rename:1+:5"));
  EXPECT_EQ(RenameWorkFile(ctx, 'X', '2'), platform::DosError::kAccessDenied);
  EXPECT_EQ(WorkFileName(ctx, 'X'), "SW071543.00X") << "made under the base of its making";
  EXPECT_TRUE(dir.Exists("SW071543.00X"));
}

TEST_F(WorkFiles, TheBaseNameIsCheckedInTheWorkDirectory) {
  std::filesystem::create_directory(dir.path() / "tmpw");
  dir.Write("tmpw/SW071542.003", "an earlier job's");
  CheckBaseNameInWorkDirectory(ctx);
  EXPECT_STREQ(ctx.frame.base_name.data(), "SW071542.00") << "no WORK: the current directory";
  const std::string work = "tmpw/";
  std::memcpy(ctx.settings.work_dir.data(), work.data(), work.size());
  ctx.settings.work_dir_length = static_cast<uint16_t>(work.size());
  CheckBaseNameInWorkDirectory(ctx);
  EXPECT_STREQ(ctx.frame.base_name.data(), "SW071543.00");
  Make('1');
  EXPECT_TRUE(dir.Exists("tmpw/SW071543.001"));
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
