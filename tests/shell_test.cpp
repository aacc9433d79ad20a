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

// "-" stands for standard input and output: the data alone goes to standard output and the
// two result lines to standard error, which -q leaves out; -f reads the command text.
TEST(SortcallShell, StandardStreamsAndCommandFiles) {
  TempDir dir;
  dir.Write("in", "b\r\nc\r\na\r\n");
  dir.Write("job", "S(#1,C,A)\n");
  const std::string lines = "NUMBER OF RECORDS =          3 \nSORT STATUS       =          0 \n";
  const struct {
    std::string line;
    std::string out;
    std::string err;
  } cases[] = {
      {"cat in | " + Sortcall() + " - - 'S(#1,C,A)'", "a\r\nb\r\nc\r\n", lines},
      {"cat in | " + Sortcall() + " -q - - 'S(#1,C,D)'", "c\r\nb\r\na\r\n", ""},
      {Sortcall() + " -f job in -", "a\r\nb\r\nc\r\n", lines},
      {"echo 'S(#1,C,D)' | " + Sortcall() + " -q -f - in -", "c\r\nb\r\na\r\n", ""},
      {Sortcall() + " - out 'S(#1,C,A) VERB' <in >/dev/null && cat out", "a\r\nb\r\nc\r\n",
       ""},
  };
  for (const auto& c : cases) {
    const auto r = RunShell(c.line);
    EXPECT_EQ(r.exit_code, 0) << c.line;
    EXPECT_EQ(r.out, c.out) << c.line;
    EXPECT_EQ(r.err, c.err) << c.line;
  }
  const auto version = RunShell(Sortcall() + " --version");
  EXPECT_EQ(version.out.rfind("sortcall ", 0), 0u) << version.out;
  const auto wrong = RunShell(Sortcall() + " - out -f - </dev/null");
  EXPECT_EQ(wrong.exit_code, 2);
  EXPECT_EQ(dir.Listing(), "in job out ");
}

// Data that cannot reach standard output fails the job (the data is the result, unlike the
// console lines), and the failed job leaves no work file.
TEST(SortcallShell, DataToAReaderThatGoesAwayFailsTheJob) {
  TempDir dir;
  std::string list;
  for (int i = 0; i < 30000; ++i) list += std::to_string(i) + "\r\n";
  dir.Write("list", list);
  const auto r = RunShell("{ sleep 0.3; NGLIST_FREE_MEMORY=2000 " + Sortcall() +
                          " -q list - 'S(#1,C,A)'; echo $? >rc; } | true");
  EXPECT_EQ(dir.Read("rc"), "1\n");
  EXPECT_NE(r.err.find("sortcall: status 241: writing the output fails (standard output)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(dir.Listing(), "list rc ");
}

// The error line says what the status means and, where the engine knows it, the file or the
// command word and its offset.
TEST(SortcallShell, ErrorLinesSayWhere) {
  TempDir dir;
  dir.Write("in", "b\r\na\r\n");
  const struct {
    const char* args;
    const char* err;
  } cases[] = {
      {"in out 'S(#1,C,A) XSORT'",
       "status 201: a command word that matches no command (at \"XSORT\", offset 10 of the "
       "command text)"},
      {"in out 'DEL(32) SORT(#1,C,Q)'",
       "status 209: a sort order missing or neither A nor D (at \"SORT\", offset 8 of the "
       "command text)"},
      {"missing out ''", "status 214: an input file cannot be opened (file \"missing\")"},
      {"'in + gone' out ''", "status 214: an input file cannot be opened (file \"gone\")"},
      {"in no/such/dir ''",
       "status 210: the output file or a work file cannot be opened or created (file "
       "\"no/such/dir\")"},
      {"in in ''", "status 211: the output file is one of the input files\n"},
      {"in out 'MERG(#1,C,A) OMIT(#1,C,EQ,\"a\")'",
       "status 11012: two commands that cannot be combined (numbers 10 and 12)\n"},
  };
  for (const auto& c : cases) {
    const auto r = RunShell(Sortcall() + " " + c.args);
    EXPECT_EQ(r.exit_code, 1) << c.args;
    EXPECT_NE(r.err.find(std::string("sortcall: ") + c.err), std::string::npos)
        << c.args << ": " << r.err;
  }
}

// A TXT input whose lines end in LF alone is read as one record: a warning names the way to
// read it, and the job and its status stay as they are.
TEST(SortcallShell, WarnsOfLineFeedsInATxtInput) {
  TempDir dir;
  dir.Write("lf", "b\na\n");
  dir.Write("crlf", "b\r\na\r\n");
  const std::string warning = "sortcall: warning: the lines of \"";
  const struct {
    std::string line;
    bool warned;
  } cases[] = {
      {Sortcall() + " lf out 'S(#1,C,A)'", true},
      {Sortcall() + " 'crlf + LF' out 'S(#1,C,A)'", true},  // the name as the DOS name finds it
      {Sortcall() + " STDIN out 'S(#1,C,A)' <lf", true},
      {"cat lf | " + Sortcall() + " STDIN out 'S(#1,C,A)'", false},  // a pipe is not looked at
      {Sortcall() + " lf out 'S(#1,C,A) FILETYPE(GP,(10),(26))'", false},
      {Sortcall() + " crlf out 'S(#1,C,A)'", false},
  };
  for (const auto& c : cases) {
    const auto r = RunShell(c.line);
    EXPECT_EQ(r.exit_code, 0) << c.line;
    EXPECT_EQ(r.err.find(warning) != std::string::npos, c.warned) << c.line << ": " << r.err;
    if (c.warned) {
      EXPECT_NE(r.err.find("FILETYPE(GP,(10),(26))"), std::string::npos) << r.err;
    }
  }
  EXPECT_EQ(RunShell(Sortcall() + " lf out ''").out,
            "NUMBER OF RECORDS =          1 \nSORT STATUS       =          0 \n");
  EXPECT_EQ(dir.Read("out"), "b\na\n\r\n");  // one record, as warned
}

}  // namespace
