// nglist from end to end: the program runs in a fresh directory with its reply on standard
// input; the reports are checked byte for byte against an independent reading of the lists
// (reference_reconcile.py), together with the console lines, the exit code and the files left
// behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nglist/version.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::RunProgram;
using testing_support::TempDir;

// Writes the active and groups lists into a TempDir, runs nglist with a reply on standard input,
// and judges the run by exit code, console text and the files in the directory. Where whole
// reports are compared, MakeExpected runs the reference script on the same directory after the
// program, and CUS.LST and AUC.LST must equal its expected files. Those tests are skipped without
// Python, while the tests of the prompt and of missing lists do not need it.
std::string SourceDir() { return testing_support::SourcePath(); }

std::string ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps line ends as they are, which the byte comparisons need. A file that cannot
  // be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs an empty Python program through the shell; only its exit status counts, and its output is
// thrown away.
bool HavePython() { return std::system("python3 -c pass >/dev/null 2>&1") == 0; }

// Runs the reference on the lists of the directory; false when it could not run.
bool MakeExpected(const TempDir& dir) {
  std::string command = "python3 " +
                        testing_support::ShellQuote(SourceDir() + "/tests/reference_reconcile.py") +
                        " " + testing_support::ShellQuote(dir.path().string());
  return std::system(command.c_str()) == 0;
}

const std::string kBanner = "\r\nnglist / active list parser for PCBoard 15.x version 1.1\r\n";
const std::string kInstructions =
    "\r\n\r\nRun UUUTIL /EXPORT to create a list of currently configured usenet\r\n"
    "groups.  Name the output file GROUPS and put in in the current \r\n"
    "directory.  Put the active list (name it ACTIVE) in this directory too.\r\n\r\n"
    "Press Y to continue or N to abort ";

const std::string kPrompt = "Press Y to continue or N to abort ";

// What an earlier run leaves behind when its calls fail part-way: every intermediate file,
// each naming a group that the current lists do not hold.
void WriteLeftovers(const TempDir& dir) {
  dir.Write("active.s", "stale.group,A\r\n");
  dir.Write("groups.s", "stale.group,G,9\r\n");
  dir.Write("master.o", "stale.group,G,9\r\n");
  dir.Write("Master.s", "stale.group,G,9\r\n");
}

std::string ResultLines(long count, int status) {
  // Numbers print with a leading space or minus sign and a trailing space. With the nine spaces
  // before it, 5 appears after ten spaces and -5 after nine spaces and the sign.
  auto number = [](long v) { return (v < 0 ? "-" : " ") + std::to_string(v < 0 ? -v : v) + " "; };
  return "NUMBER OF RECORDS =" + std::string(9, ' ') + number(count) + "\r\n" +
         "SORT STATUS       =" + std::string(9, ' ') + number(status) + "\r\n\r\n";
}

TEST(NglistTest, SampleListsGiveTheReferenceReports) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not installed";
  TempDir dir;
  dir.Write("active", ReadFile(SourceDir() + "/examples/active"));
  dir.Write("groups", ReadFile(SourceDir() + "/examples/groups"));
  const std::string active = dir.Read("active"), groups = dir.Read("groups");
  ASSERT_FALSE(active.empty());
  WriteLeftovers(dir);
  auto result = RunProgram("nglist", {}, "Y\n");
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_EQ(dir.Listing(), "AUC.LST CUS.LST active active.s groups groups.s ");
  ASSERT_TRUE(MakeExpected(dir));
  EXPECT_EQ(dir.Read("CUS.LST"), dir.Read("expected.CUS.LST"));
  EXPECT_EQ(dir.Read("AUC.LST"), dir.Read("expected.AUC.LST"));
  EXPECT_EQ(dir.Read("active"), active);
  EXPECT_EQ(dir.Read("groups"), groups);
  EXPECT_EQ(dir.Read("active.s"),
            "alt.test,A\r\ncomp.lang.c,A\r\nnews.announce.newusers,A\r\nrec.arts.books,A\r\n"
            "sci.physics,A\r\n");

  // The console: banner, prompt, then per call the title and its result lines (the phase
  // messages go to the line below the title and are overwritten).
  const std::string& out = result.out;
  EXPECT_NE(out.find(kBanner), std::string::npos) << out;
  EXPECT_NE(out.find(kInstructions), std::string::npos) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "escape sequence without a terminal";
  EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
  struct Call {
    const char* title;
    long count;
  } calls[] = {{"Processing active", 5},
               {"Processing Groups", 5},
               {"Duplicate Removal (1)", 10},
               {"Duplicate Removal (2)", 4},
               {"Output carried unsupplied list (CUS.LST)", 2},
               {"Output available uncarried list (AUC.LST)", 2}};
  size_t at = 0;
  for (const Call& call : calls) {
    at = out.find(std::string(call.title) + "\r\n", at);
    ASSERT_NE(at, std::string::npos) << call.title << "\n" << out;
    size_t lines = out.find(ResultLines(call.count, 0), at);
    EXPECT_NE(lines, std::string::npos) << call.title << "\n" << out;
  }
  // The last line: nothing follows the reports of a run whose calls all succeeded.
  EXPECT_TRUE(out.ends_with("Readability Fixup\r\n")) << out;
}

TEST(NglistTest, RepliesThatEndTheRunAtThePrompt) {
  for (const char* reply : {"n\n", "N\n", "yes\n", "x\n", "\n", ""}) {
    TempDir dir;
    dir.Write("active", "a 1 1 y\n");
    dir.Write("groups", "a,1\r\n");
    WriteLeftovers(dir);
    auto result = RunProgram("nglist", {}, reply);
    EXPECT_EQ(result.exit_code, 0) << reply;
    const std::string tail = "Press Y to continue or N to abort ";
    ASSERT_GE(result.out.size(), tail.size());
    // Nothing is printed after the reply but the echo of the line.
    EXPECT_NE(result.out.find(tail), std::string::npos);
    EXPECT_EQ(result.out.find("Processing"), std::string::npos) << reply;
    // The reply ends the run before anything is deleted.
    EXPECT_EQ(dir.Listing(), "Master.s active active.s groups groups.s master.o ") << reply;
    EXPECT_EQ(dir.Read("active.s"), "stale.group,A\r\n") << reply;
  }
}

TEST(NglistTest, RepliesThatContinue) {
  // Case, blanks around the letter and enclosing quotes make no difference to the reply.
  for (const char* reply : {"y\n", "  y  \n", "\"Y\"\n"}) {
    TempDir dir;
    dir.Write("active", "a 1 1 y\n");
    dir.Write("groups", "b,1\r\n");
    auto result = RunProgram("nglist", {}, reply);
    EXPECT_EQ(result.exit_code, 0) << reply;
    EXPECT_NE(result.out.find("Readability Fixup"), std::string::npos) << reply << result.out;
  }
}

TEST(NglistTest, CommaInTheReplyIsRefusedAndAskedAgain) {
  TempDir dir;
  dir.Write("active", "a 1 1 y\n");
  dir.Write("groups", "b,1\r\n");
  // The input holds only this one line, so the second prompt meets the end of input. That ends the
  // run normally, as the empty reply does in the test above.
  auto result = RunProgram("nglist", {}, "y,n\n");
  EXPECT_EQ(result.exit_code, 0);
  const std::string prompt = "Press Y to continue or N to abort ";
  size_t redo = result.out.find("Redo from start");
  ASSERT_NE(redo, std::string::npos) << result.out;
  // The search starts at the refusal, because the first prompt would satisfy a search from the
  // beginning.
  EXPECT_NE(result.out.find(prompt, redo), std::string::npos);
  EXPECT_EQ(result.out.find("Processing"), std::string::npos);
}

// A call that fails leaves the reports incomplete: every call still runs and prints its
// status, and the run ends by naming the first failed call (and any later one), with exit
// code 1. The leftovers of an earlier run never stand in for a list a call failed to write.
TEST(NglistTest, FailedCallsAreNamedAndEndTheRunWithOne) {
  const struct {
    const char* what;
    std::string active;  // empty: no such file
    std::string groups;
    std::string ending;  // what the output ends with, from "Readability Fixup" on
  } cases[] = {
      {"a group name of 1,005 bytes", "alt.test 1 1 y\n" + std::string(1005, 'x') + " 1 1 y\n",
       "alt.test,1\r\nb.only,2\r\n",
       "Readability Fixup\r\n"
       "The reports are incomplete: call 4 (master.s) ended with status 256.\r\n"},
      {"no feed list", "", "b.only,2\r\n",
       "Readability Fixup\r\nFile not found\r\n"
       "The reports are incomplete: call 1 (active.s) ended with status 214.\r\n"},
      {"no export", "a.b 1 1 y\n", "",
       "Readability Fixup\r\nFile not found\r\n"
       "The reports are incomplete: call 2 (groups.s) ended with status 214.\r\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteLeftovers(dir);
    if (!c.active.empty()) dir.Write("active", c.active);
    if (!c.groups.empty()) dir.Write("groups", c.groups);
    auto result = RunProgram("nglist", {}, "Y\n");
    EXPECT_EQ(result.exit_code, 1) << c.what << "\n" << result.out;
    const std::string& out = result.out;
    EXPECT_NE(out.find("Output available uncarried list (AUC.LST)"), std::string::npos) << c.what;
    const size_t ending = out.find(c.ending);
    if (ending == std::string::npos) {
      ADD_FAILURE() << c.what << ": no \"" << c.ending << "\" in\n" << out;
    } else {
      // After the first failed call only lines naming later ones follow.
      std::istringstream rest(out.substr(ending + c.ending.size()));
      for (std::string line; std::getline(rest, line);) {
        EXPECT_TRUE(line.starts_with("Call ") && line.ends_with(".\r")) << c.what << "\n" << line;
      }
      EXPECT_TRUE(out.ends_with(".\r\n")) << c.what;
    }
    for (const char* name : {"CUS.LST", "AUC.LST", "active.s", "groups.s"}) {
      EXPECT_EQ(dir.Read(name).find("stale.group"), std::string::npos) << c.what << " " << name;
    }
    EXPECT_FALSE(dir.Exists("master.o") || dir.Exists("Master.s")) << c.what << dir.Listing();
  }
}

TEST(NglistTest, HelpAndVersionAnswerWithoutARun) {
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string out;  // all of standard output, or (help) its first line
  } cases[] = {
      {{"--version"}, 0, std::string("nglist ") + nglist::kVersion + "\n"},
      {{"--help"}, 0, "Usage: nglist [--help | --version]\n"},
      {{"-h"}, 0, "Usage: nglist [--help | --version]\n"},
      {{"--hlep"}, 2, ""},
      {{"Y"}, 2, ""},
      {{"--help", "--version"}, 2, ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("active", "a.b 1 1 y\n");
    dir.Write("groups", "a.b,1\r\n");
    WriteLeftovers(dir);
    const std::string listing = dir.Listing();
    auto result = RunProgram("nglist", c.args, "Y\n");
    EXPECT_EQ(result.exit_code, c.exit_code) << c.args[0];
    if (c.args[0] == "--version" || c.out.empty()) {
      EXPECT_EQ(result.out, c.out) << c.args[0];
    } else {
      EXPECT_TRUE(result.out.starts_with(c.out)) << result.out;
      EXPECT_NE(result.out.find("Exit status"), std::string::npos) << result.out;
    }
    EXPECT_EQ(result.out.find(kPrompt), std::string::npos) << c.args[0];
    EXPECT_EQ(dir.Listing(), listing) << c.args[0];
  }
}

// A list written with the wrong line ends gets a warning on the prompt screen that names the
// conversion; the run goes on. The conversion it names makes the lists right.
TEST(NglistTest, WrongLineEndsAreWarnedAboutAndTheirConversionWorks) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not installed";
  const struct {
    const char* what;
    const char* active;
    const char* groups;
    int warnings;
  } cases[] = {
      {"a feed list in CR LF", "alt.test\r\nfeed.only\r\nboth 1 1 y\r\n", "both,1\r\n", 1},
      {"an export in LF alone", "alt.test 1 1 y\nboth 1 1 y\n", "both,1\nboard.only,2\n", 1},
      {"an export with some LF-only lines", "both 1 1 y\n", "a,1\r\nboth,2\nc,3\r\nd,4\n", 1},
      {"both", "alt.test\r\nboth\r\n", "both,1\nboard.only,2\n", 2},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("active", c.active);
    dir.Write("groups", c.groups);
    auto result = RunProgram("nglist", {}, "Y\n");
    const std::string& out = result.out;
    EXPECT_EQ(result.exit_code, 0) << c.what << "\n" << out;
    EXPECT_NE(out.find("Readability Fixup"), std::string::npos) << c.what;
    // The warnings stand between the instructions and the prompt, each with its conversion.
    const size_t instructions = out.find("in this directory too.\r\n\r\n");
    const size_t prompt = out.find(kPrompt);
    std::vector<std::string> conversions;
    for (size_t at = out.find("Warning: "); at < prompt; at = out.find("Warning: ", at + 1)) {
      EXPECT_GT(at, instructions) << c.what;
      const std::string lead = "for example with\r\n  ";
      const size_t command = out.find(lead, at) + lead.size();
      ASSERT_LT(command, prompt) << c.what << "\n" << out;
      conversions.push_back(out.substr(command, out.find("\r\n", command) - command));
    }
    ASSERT_EQ(static_cast<int>(conversions.size()), c.warnings) << c.what << "\n" << out;
    for (const std::string& command : conversions) {
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
    auto converted = RunProgram("nglist", {}, "Y\n");
    EXPECT_EQ(converted.exit_code, 0) << c.what;
    EXPECT_EQ(converted.out.find("Warning"), std::string::npos) << c.what << converted.out;
    ASSERT_TRUE(MakeExpected(dir));
    EXPECT_EQ(dir.Read("CUS.LST"), dir.Read("expected.CUS.LST")) << c.what;
    EXPECT_EQ(dir.Read("AUC.LST"), dir.Read("expected.AUC.LST")) << c.what;
  }
}

// Small lists with the outcomes that matter, each run and checked against the reference.
TEST(NglistTest, EdgeListsGiveTheReferenceReports) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not installed";
  // Each case names one report and a text that decides it. For a group listed twice, present is
  // false: the name must be missing from the report although the other list does not have it.
  const struct {
    const char* what;
    const char* active;
    const char* groups;
    const char* report;  // a report and a text it must (or must not) hold
    const char* text;
    bool present;
  } cases[] = {
      {"an empty export", "b.x 1 1 y\na.y 1 1 y\n", "", "AUC.LST", "a.y\r\nb.x\r\n", true},
      {"a feed group listed twice", "twice 1 1 y\ntwice 2 2 y\nonly.feed 1 1 y\n",
       "only.board,3\r\n", "AUC.LST", "twice", false},
      {"a board group listed twice", "only.feed 1 1 y\n", "dup,1\r\ndup,2\r\nonly.board,3\r\n",
       "CUS.LST", "dup", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("active", c.active);
    dir.Write("groups", c.groups);
    auto result = RunProgram("nglist", {}, "Y\n");
    EXPECT_EQ(result.exit_code, 0) << c.what << "\n" << result.out;
    ASSERT_TRUE(MakeExpected(dir));
    EXPECT_EQ(dir.Read("CUS.LST"), dir.Read("expected.CUS.LST")) << c.what;
    EXPECT_EQ(dir.Read("AUC.LST"), dir.Read("expected.AUC.LST")) << c.what;
    // This pins the outcome itself, apart from the reference: "dup" must not be in CUS.LST, while
    // "a.y" and "b.x" must follow each other in AUC.LST when the export is empty.
    EXPECT_EQ(dir.Read(c.report).find(c.text) != std::string::npos, c.present) << c.what;
  }
}

// The real feed lists, with an export made of every fifth of their groups and a few the feed
// does not carry.
TEST(NglistTest, RealActiveLists) {
  const std::filesystem::path real = SourceDir() + "/../shared/data/real/active";
  if (!std::filesystem::exists(real)) GTEST_SKIP() << "no real lists in " << real;
  if (!HavePython()) GTEST_SKIP() << "python3 is not installed";
  for (const char* name : {"isc.active.2025-07-15", "i2pn2.org.active",
                           "pugleaf-merged.active.2025-06", "inn2-2.7.1.examples.active"}) {
    if (!std::filesystem::exists(real / name)) continue;
    TempDir dir;
    const std::string active = ReadFile(real / name);
    dir.Write("active", active);
    std::string groups;
    size_t line = 0, start = 0;
    while (start < active.size()) {
      size_t end = active.find('\n', start);
      if (end == std::string::npos) end = active.size();
      std::string group = active.substr(
          start, active.find(' ', start) < end ? active.find(' ', start) - start : end - start);
      if (line++ % 5 == 0 && !group.empty() && group.find(',') == std::string::npos) {
        groups += group + "," + std::to_string(line) + "\r\n";
      }
      start = end + 1;
    }
    for (int i = 0; i < 20; ++i) groups += "zz.board.only" + std::to_string(i) + ",\r\n";
    dir.Write("groups", groups);
    auto result = RunProgram("nglist", {}, "Y\n");
    EXPECT_EQ(result.exit_code, 0) << name;
    EXPECT_EQ(result.out.find("Warning"), std::string::npos) << name;
    ASSERT_TRUE(MakeExpected(dir));
    EXPECT_TRUE(dir.Read("CUS.LST") == dir.Read("expected.CUS.LST")) << name;
    EXPECT_TRUE(dir.Read("AUC.LST") == dir.Read("expected.AUC.LST")) << name;
    EXPECT_EQ(result.out.find("SORT STATUS       =          0 \r\n") != std::string::npos, true);
  }
}

}  // namespace
