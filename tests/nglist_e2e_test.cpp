// nglist from end to end: the program runs in a fresh directory with its reply on standard
// input; the reports are checked byte for byte against an independent reading of the lists
// (reference_reconcile.py), together with the console lines and the files left behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
  // Both paths are quoted for the shell, so a space in a directory name does not split the
  // command.
  std::string command = "python3 " + testing_support::ShellQuote(SourceDir() +
                                                                "/tests/reference_reconcile.py") +
                        " " + testing_support::ShellQuote(dir.path().string());
  return std::system(command.c_str()) == 0;
}

const std::string kBanner =
    "\r\nnglist / active list parser for PCBoard 15.x version 1.1\r\n";
const std::string kInstructions =
    "\r\n\r\nRun UUUTIL /EXPORT to create a list of currently configured usenet\r\n"
    "groups.  Name the output file GROUPS and put in in the current \r\n"
    "directory.  Put the active list (name it ACTIVE) in this directory too.\r\n\r\n"
    "Press Y to continue or N to abort ";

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
  // A sample that could not be read would be empty, and the comparisons below could then pass
  // without testing anything.
  ASSERT_FALSE(active.empty());
  auto result = RunProgram("nglist", {}, "Y\n");
  EXPECT_EQ(result.exit_code, 0) << result.out;
  // The listing is taken before MakeExpected, whose expected files would otherwise show up in it.
  EXPECT_EQ(dir.Listing(), "AUC.LST CUS.LST active active.s groups groups.s ");
  ASSERT_TRUE(MakeExpected(dir));
  EXPECT_EQ(dir.Read("CUS.LST"), dir.Read("expected.CUS.LST"));
  EXPECT_EQ(dir.Read("AUC.LST"), dir.Read("expected.AUC.LST"));
  // The program must leave both input lists unchanged; its sorted copies go to the .s files.
  EXPECT_EQ(dir.Read("active"), active);
  EXPECT_EQ(dir.Read("groups"), groups);
  // The records are in name order, carry the tag A after a comma and end in CR LF.
  EXPECT_EQ(dir.Read("active.s"),
            "alt.test,A\r\ncomp.lang.c,A\r\nnews.announce.newusers,A\r\nrec.arts.books,A\r\n"
            "sci.physics,A\r\n");

  // The console: banner, prompt, then per call the title and its result lines (the phase
  // messages go to the line below the title and are overwritten).
  const std::string& out = result.out;
  EXPECT_NE(out.find(kBanner), std::string::npos) << out;
  EXPECT_NE(out.find(kInstructions), std::string::npos) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "escape sequence without a terminal";
  // The counts fit together: 5 active and 5 group records make the 10 of the first removal, and
  // its second pass has 4, as many as the two reports with 2 each.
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
    // Each search starts at the title found before, so the titles have to appear in this order. A
    // missing title stops the test, since later searches would have no valid start.
    at = out.find(std::string(call.title) + "\r\n", at);
    ASSERT_NE(at, std::string::npos) << call.title << "\n" << out;
    size_t lines = out.find(ResultLines(call.count, 0), at);
    EXPECT_NE(lines, std::string::npos) << call.title << "\n" << out;
  }
  EXPECT_NE(out.find("Readability Fixup\r\n", at), std::string::npos);
}

TEST(NglistTest, RepliesThatEndTheRunAtThePrompt) {
  // Only a single Y continues, so even "yes" ends the run. The last reply is empty input without a
  // line end.
  for (const char* reply : {"n\n", "N\n", "yes\n", "x\n", "\n", ""}) {
    TempDir dir;
    dir.Write("active", "a 1 1 y\n");
    dir.Write("groups", "a,1\r\n");
    auto result = RunProgram("nglist", {}, reply);
    EXPECT_EQ(result.exit_code, 0) << reply;
    const std::string tail = "Press Y to continue or N to abort ";
    ASSERT_GE(result.out.size(), tail.size());
    // Nothing is printed after the reply but the echo of the line.
    EXPECT_NE(result.out.find(tail), std::string::npos);
    EXPECT_EQ(result.out.find("Processing"), std::string::npos) << reply;
    // Neither sorted files nor reports may exist, so the run ended before any work on the lists.
    EXPECT_EQ(dir.Listing(), "active groups ") << reply;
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

TEST(NglistTest, MissingListsStopAtTheReportWithARunTimeError) {
  for (const char* present : {"groups", "active"}) {
    TempDir dir;
    // Only one of the two lists is written, in its own format, so each round lacks the other one.
    dir.Write(present, std::string(present) == "groups" ? "b,1\r\n" : "a 1 1 y\n");
    auto result = RunProgram("nglist", {}, "Y\n");
    EXPECT_NE(result.exit_code, 0) << present;
    EXPECT_NE(result.out.find("File not found"), std::string::npos) << result.out;
    // Every call still ran and reported its status.
    EXPECT_NE(result.out.find("Output available uncarried list (AUC.LST)"), std::string::npos);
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
  // The lists lie outside the source directory, so the test is skipped where they are absent, and
  // a single missing list is passed over in the loop.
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
      // A last line without a line feed ends at the end of the text.
      if (end == std::string::npos) end = active.size();
      // The name runs to the first space, but only if that space lies before the line's end.
      // Otherwise the whole line is taken, so that a line without spaces does not run into the
      // next one.
      std::string group = active.substr(start, active.find(' ', start) < end
                                                   ? active.find(' ', start) - start
                                                   : end - start);
      if (line++ % 5 == 0 && !group.empty() && group.find(',') == std::string::npos) {
        groups += group + "," + std::to_string(line) + "\r\n";
      }
      start = end + 1;
    }
    // These 20 names stand for groups the feed lacks. Nothing follows their comma, so records with
    // an empty second field are covered too.
    for (int i = 0; i < 20; ++i) groups += "zz.board.only" + std::to_string(i) + ",\r\n";
    dir.Write("groups", groups);
    auto result = RunProgram("nglist", {}, "Y\n");
    EXPECT_EQ(result.exit_code, 0) << name;
    ASSERT_TRUE(MakeExpected(dir));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two long reports; only the
    // list's name is shown.
    EXPECT_TRUE(dir.Read("CUS.LST") == dir.Read("expected.CUS.LST")) << name;
    EXPECT_TRUE(dir.Read("AUC.LST") == dir.Read("expected.AUC.LST")) << name;
    // Ten spaces before the 0 match what ResultLines builds. The record counts differ from list to
    // list, so only the status line is looked for, and one occurrence is enough.
    EXPECT_EQ(result.out.find("SORT STATUS       =          0 \r\n") != std::string::npos, true);
  }
}

}  // namespace
