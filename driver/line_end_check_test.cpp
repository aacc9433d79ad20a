// The line-end check of the two lists: which starts of "active" and "groups" get a warning.
#include "driver/line_end_check.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/test_machine.h"

namespace driver {
namespace {

using testing_support::TempDir;
using testing_support::TestMachine;

// Which of the two warnings the lines hold.
struct Warned {
  bool active = false;
  bool groups = false;
  // EXPECT_EQ compares whole values with this, so a warning that is expected but absent fails a
  // case just as an unexpected one does.
  bool operator==(const Warned&) const = default;
};

// Recognises a warning by the opening words of its first line, so rewording those lines in
// LineEndWarnings means changing the prefixes here too.
Warned Classify(const std::vector<std::string>& lines) {
  Warned w;
  for (const std::string& line : lines) {
    if (line.starts_with("Warning: the lines of active")) w.active = true;
    if (line.starts_with("Warning: groups has lines")) w.groups = true;
  }
  return w;
}

// The feed list needs a majority: two CR LF ends in three lines warn (2 * 2 > 3), one in three
// does not (1 * 2 < 3). For the export a single bare LF is enough.
TEST(LineEndCheckTest, WhichListsAreWarnedAbout) {
  // 4094 bytes, so one more fills the block: in the export the CR is the last byte read, and
  // neither its LF nor the bare LF after "x" is seen.
  const std::string long_lf_block(kLineEndCheckBytes - 1, 'a');
  const struct {
    const char* what;
    std::string active;  // empty: no file
    std::string groups;
    Warned warned;
  } cases[] = {
      {"both lists as they must be", "a.b 1 1 y\nc.d 2 1 m\n", "a.b,1\r\nc.d,2\r\n", {}},
      {"a feed list in CR LF", "a.b 1 1 y\r\nc.d 2 1 m\r\n", "a.b,1\r\n", {true, false}},
      {"most feed lines in CR LF", "a\r\nb\nc\r\n", "a.b,1\r\n", {true, false}},
      {"one CR LF line in a feed list", "a 1 1 y\nb\r\nc 1 1 y\n", "a.b,1\r\n", {}},
      {"an export in LF alone", "a.b 1 1 y\n", "a.b,1\nc.d,2\n", {false, true}},
      {"both written the other way", "a.b\r\n", "a.b,1\n", {true, true}},
      {"an export whose first line is empty", "a.b\n", "\na.b,1\r\n", {false, true}},
      {"an export with one LF-only line among CR LF ones",
       "a.b\n",
       "a,1\r\nb,2\nc,3\r\n",
       {false, true}},
      {"one line without a line end each", "a.b 1 1 y", "a.b,1", {}},
      {"only the first block is looked at",
       long_lf_block + "\n" + "x\r\n",
       long_lf_block + "\r\n" + "x\n",
       {}},
      {"a line end just inside the first block",
       std::string(kLineEndCheckBytes - 2, 'a') + "\r\n",
       std::string(kLineEndCheckBytes - 1, 'a') + "\n",
       {true, true}},
      {"nothing after the end mark counts", "a.b\n\x1a\r\n", "a.b,1\r\n\x1a\n", {}},
      {"a missing feed list", "", "a.b,1\n", {false, true}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // With no file the open fails, which must give no warning and still let groups be checked.
    if (!c.active.empty()) dir.Write("active", c.active);
    dir.Write("groups", c.groups);
    TestMachine test;
    EXPECT_EQ(Classify(LineEndWarnings(test.machine->dos())), c.warned) << c.what;
  }
}

TEST(LineEndCheckTest, ListsAreFoundInAnyLetterCase) {
  TempDir dir;
  dir.Write("ACTIVE", "a.b 1 1 y\r\n");
  dir.Write("Groups", "a.b,1\n");
  TestMachine test;
  // The parentheses around Warned keep the macro from splitting its arguments at the comma inside
  // the braces.
  EXPECT_EQ(Classify(LineEndWarnings(test.machine->dos())), (Warned{true, true}));
}

// The warnings go on the prompt screen: a line of 80 columns or more would wrap.
TEST(LineEndCheckTest, WarningLinesFitTheScreen) {
  // Both lists are wrong here, so the lines of both warnings are measured.
  TempDir dir;
  dir.Write("active", "a.b\r\n");
  dir.Write("groups", "a.b,1\n");
  TestMachine test;
  const std::vector<std::string> lines = LineEndWarnings(test.machine->dos());
  // With no lines the loop below would pass without checking anything.
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) EXPECT_LT(line.size(), 80u) << line;
}

}  // namespace
}  // namespace driver
