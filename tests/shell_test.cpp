// The programs in shell lines as users write them: redirections, pipes, a reader that goes away.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_program.h"
#include "tests/support/run_shell.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::BinPath;
using testing_support::RunShell;
using testing_support::ShellQuote;
using testing_support::TempDir;

std::string Sortcall() { return ShellQuote(BinPath("sortcall")); }

// Standard input redirected from the output file is that file: the job is refused before
// anything is written, whatever name or link standard input was opened by.
TEST(SortcallShell, StandardInputFromTheOutputFileIsRefused) {
  TempDir dir;
  const std::string list = "b\na\nc\n";
  dir.Write("f", list);
  dir.Write("other", "z\n");
  ASSERT_EQ(RunShell("ln -s f link").exit_code, 0);
  const std::string job = " 'DEL(32) FILETYPE(GP,(10),(26))'";
  for (const char* names : {"STDIN f", "stdin link", "'other + STDIN' f"}) {
    const auto r = RunShell(Sortcall() + " " + names + job + " < f");
    EXPECT_EQ(r.exit_code, 1) << names;
    EXPECT_NE(r.out.find("SORT STATUS       =          211"), std::string::npos) << names;
    EXPECT_EQ(dir.Read("f"), list) << names;
  }
  // Another file on standard input is no clash.
  const auto r = RunShell(Sortcall() + " STDIN f" + job + " < other");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(dir.Read("f"), "z\n");
}

// PAUS waits for a key before the output is made; with standard input among the inputs that
// key never comes from standard input (the data): without a terminal (a new session, as in
// cron) the job goes on at once and copies every byte.
TEST(SortcallShell, PauseWithStandardInputTakesNoByteOfTheData) {
  TempDir dir;
  std::string list;
  for (int i = 0; i < 30000; ++i) list += std::to_string(i) + "\r\n";
  dir.Write("list", list);
  for (const char* inputs : {"STDIN", "'empty + stdin'"}) {
    dir.Write("empty", "");
    const auto r = RunShell("cat list | setsid -w " + Sortcall() + " " + inputs + " out PAUS");
    EXPECT_EQ(r.exit_code, 0) << inputs;
    EXPECT_NE(r.out.find("strike any key"), std::string::npos) << inputs;
    const std::string out = dir.Read("out");
    EXPECT_TRUE(out == list) << inputs << ": " << out.size() << " bytes of " << list.size();
  }
}

// A reader that has gone before the program writes (the end of "| head -c 100") ends neither
// program: the console lines are dropped, the job runs to its normal end and leaves no work
// file behind.
TEST(SortcallShell, AReaderThatGoesAwayEndsNoJob) {
  TempDir dir;
  std::string list;
  for (int i = 0; i < 30000; ++i) list += std::to_string(i) + "\r\n";
  dir.Write("list", list);
  // Little memory: the job goes through work files and merges them.
  const auto r = RunShell("{ sleep 0.3; NGLIST_FREE_MEMORY=2000 " + Sortcall() +
                          " list out 'S(#1,C,A) VERB'; echo $? >rc; } | true");
  EXPECT_EQ(dir.Read("rc"), "0\n");
  const auto peer = RunShell("tr -d '\\r' <list | LC_ALL=C sort | sed 's/$/\\r/'");
  const std::string out = dir.Read("out");
  EXPECT_TRUE(out == peer.out) << out.size() << " bytes, sort gives " << peer.out.size();
  EXPECT_EQ(dir.Listing(), "list out rc ");

  TempDir lists;
  lists.Write("active", "alt.test 1 1 y\n");
  lists.Write("groups", "alt.test,1\r\n");
  RunShell("{ sleep 0.3; printf 'Y\\n' | " + ShellQuote(BinPath("nglist")) +
           "; echo $? >rc; } | true");
  EXPECT_EQ(lists.Read("rc"), "0\n");
  EXPECT_EQ(lists.Listing(), "AUC.LST CUS.LST active active.s groups groups.s rc ");
}

}  // namespace
