// The command line of sortcall and the line-end look at its inputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/sortcall/input_check.h"
#include "tools/sortcall/options.h"

namespace sortcall {
namespace {

// ParseOptions starts at argv[1], so a program name has to fill argv[0]. The list is taken by
// value, which leaves the caller's rows unchanged by the insertion.
Options Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "sortcall");
  return ParseOptions(static_cast<int>(args.size()), args.data());
}

TEST(SortcallOptions, ArgumentsAndOptions) {
  const Options plain = Parse({"-", "-", "S(#1,C,A)"});
  EXPECT_EQ(plain.action, Options::Action::kRun);
  EXPECT_EQ(plain.input_list, "-");
  EXPECT_EQ(plain.output, "-");
  EXPECT_EQ(plain.command, "S(#1,C,A)");
  EXPECT_FALSE(plain.quiet);

  // The options stand between and after the two names, and "job.txt" must go to -f instead of
  // being counted as a third argument.
  const Options from_file = Parse({"in", "-q", "out", "-f", "job.txt"});
  EXPECT_EQ(from_file.action, Options::Action::kRun);
  EXPECT_TRUE(from_file.quiet);
  EXPECT_TRUE(from_file.command_from_file);
  EXPECT_EQ(from_file.command_file, "job.txt");
  EXPECT_EQ(from_file.input_list, "in");
  EXPECT_EQ(from_file.output, "out");

  // After "--" a name that begins with "-" is a name.
  const Options dashed = Parse({"--", "-in", "out", ""});
  // The empty last argument counts as the command text; without it the run would end as a usage
  // error.
  EXPECT_EQ(dashed.action, Options::Action::kRun);
  EXPECT_EQ(dashed.input_list, "-in");

  // Three arguments are already complete here, yet --version decides, because the loop returns as
  // soon as it meets it.
  EXPECT_EQ(Parse({"in", "out", "x", "--version"}).action, Options::Action::kVersion);
  EXPECT_EQ(Parse({"--help"}).action, Options::Action::kHelp);
}

// The rows reach different checks: a missing -f name and an unknown option fail inside the loop, a
// wrong count after it, and the last row has the right count of two and fails only at the
// standard-input check.
TEST(SortcallOptions, WrongCommandLines) {
  const struct {
    std::vector<const char*> args;
    const char* error;
  } cases[] = {
      {{"in", "out"}, "expected INPUT-LIST OUTPUT COMMAND-TEXT"},
      {{"in", "out", "S", "extra"}, "expected INPUT-LIST OUTPUT COMMAND-TEXT"},
      {{"-f", "job", "in", "out", "S"}, "expected INPUT-LIST OUTPUT -f FILE"},
      {{"in", "out", "-f"}, "-f needs the name of a command file"},
      {{"-x", "in", "out", "S"}, "unknown option '-x'"},
      {{"-f", "-", "-", "out"}, "standard input cannot hold both the command text and the data"},
  };
  for (const auto& c : cases) {
    const Options o = Parse(c.args);
    EXPECT_EQ(o.action, Options::Action::kUsageError) << c.error;
    EXPECT_EQ(o.error, c.error);
  }
}

// With no file type in the text the answer is true. The row with two FILE commands shows that a
// leading FILE(TXT) does not settle it, and "f(txt)" that a short lower-case word is recognized.
TEST(InputCheck, TheRecordFormatOfACommandText) {
  const struct {
    const char* command;
    bool txt;
  } cases[] = {
      {"", true},
      {"S(#1,C,A) DEL(32)", true},
      {"S(#1,C,A) FILETYPE(GP,(10),(26))", false},
      {"f(txt) S(1,4,C,A)", true},
      {"FI(FIX) RECO(10)", false},
      {"FILE(TXT) FILE(PCB)", false},
      {"INCL(#1,C,EQ,'FILE(GP)')", true},      // a literal is no command
      {"INCL(#1,C,EQ,\"FILE(GP)\")", true},
      {"[FILE(GP)] S(1,2,C,A)", true},         // nor is a comment
      {"S(1,2,C,A) \x1a FILE(GP)", true},      // nor anything after Ctrl-Z
      {"S(1,2,FI,A)", true},                   // FI inside a list is a data type
  };
  for (const auto& c : cases) EXPECT_EQ(ReadsAsTxt(c.command), c.txt) << c.command;
}

// A single CR LF is enough for false, as the mixed second case shows, and so is a block with no LF
// at all.
TEST(InputCheck, LineEndsOfAFirstBlock) {
  EXPECT_TRUE(LineFeedsWithoutCrLf("a\nb\n"));
  EXPECT_FALSE(LineFeedsWithoutCrLf("a\r\nb\n"));
  EXPECT_FALSE(LineFeedsWithoutCrLf("a\r\nb\r\n"));
  EXPECT_FALSE(LineFeedsWithoutCrLf("one record"));
}

}  // namespace
}  // namespace sortcall
