// sortcall from a shell: its result lines, exit codes and the statuses of bad jobs.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::RunProgram;
using testing_support::TempDir;

// Builds the exact two lines sortcall should print: after each label come eight blanks, a sign
// position, the digits and one blank. 213 becomes nine blanks, "213" and a blank. It must match
// ResultLine in main.cpp byte for byte.
std::string Lines(long count, long status) {
  auto number = [](long v) {
    return std::string(8, ' ') + (v < 0 ? "-" : " ") + std::to_string(v < 0 ? -v : v) + " ";
  };
  return "NUMBER OF RECORDS = " + number(count) + "\n" + "SORT STATUS       = " + number(status) +
         "\n";
}

TEST(Sortcall, HelpNamesTheArgumentsAndSettings) {
  const auto r = RunProgram("sortcall", {"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("INPUT-LIST OUTPUT COMMAND-TEXT"), std::string::npos);
  EXPECT_NE(r.out.find("NGLIST_FREE_MEMORY"), std::string::npos);
}

TEST(Sortcall, StatusesOfBadJobs) {
  TempDir dir;
  dir.Write("x.dat", "b\r\na\r\n");
  const struct {
    const char* in;
    const char* out;
    const char* command;
    long status;
  } cases[] = {
      {"x.dat", "y.dat", "XSORT", 201},
      {"x.dat", "", "S(#1,C,A) INCL(#1,C,EQ,'a')", 212},
      {"", "y.dat", "", 213},
      {"x.dat", "x.dat", "", 211},
      {"x.dat", "X.DAT", "", 211},
      {"x.dat + y.dat", "z.dat", "S(1,4,C,A) TAG(100)", 10120},
      {"missing.dat", "y.dat", "", 214},
  };
  for (const auto& c : cases) {
    // RunProgram quotes each argument, so an empty name still reaches sortcall as an argument of
    // its own. Without that the argument count would be wrong and the exit code 2, not 1.
    const auto r = RunProgram("sortcall", {c.in, c.out, c.command});
    EXPECT_EQ(r.out, Lines(0, c.status)) << c.command;
    EXPECT_EQ(r.exit_code, 1) << c.command;
  }
  // All rows share one directory, so this single check after the loop covers every job. Listing
  // puts a blank after each name.
  EXPECT_EQ(dir.Listing(), "x.dat ") << "no job above may create or change a file";
  EXPECT_EQ(dir.Read("x.dat"), "b\r\na\r\n");
}

TEST(Sortcall, SortsAFileAndPrintsTheCount) {
  TempDir dir;
  dir.Write("x.dat", "b\r\na\r\nc\r\n");
  const auto r = RunProgram("sortcall", {"x.dat", "y.dat", "S(#1,C,A)"});
  EXPECT_EQ(r.out, Lines(3, 0));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(dir.Read("y.dat"), "a\r\nb\r\nc\r\n");
}

// The bytes arrive by redirection from a temporary file. An empty command text keeps the order b,
// a; the second run shows that the lower-case name works too and replaces the earlier "out".
TEST(Sortcall, SortsStandardInputFromAPipe) {
  TempDir dir;
  const auto r = RunProgram("sortcall", {"STDIN", "out", ""}, "b\r\na\r\n");
  EXPECT_EQ(r.out, Lines(2, 0));
  EXPECT_EQ(dir.Read("out"), "b\r\na\r\n");
  const auto sorted = RunProgram("sortcall", {"stdin", "out", "S(#1,C,A)"}, "b\r\na\r\n");
  EXPECT_EQ(sorted.out, Lines(2, 0));
  EXPECT_EQ(dir.Read("out"), "a\r\nb\r\n");
}

}  // namespace
