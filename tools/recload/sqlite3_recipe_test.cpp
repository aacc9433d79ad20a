// The README's recipe for a record file made with the sqlite3 program alone, run as written
// there: the file it makes reads in physical and in key order as the records it was made
// from. Skipped where no sqlite3 program is installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::RunProgram;
using testing_support::ShellQuote;
using testing_support::TempDir;

// The shell block that follows the recipe's marker in the README; empty when there is none.
std::string Recipe() {
  std::ifstream in(testing_support::SourcePath() + "/README.md");
  std::string line, block;
  bool marked = false, inside = false;
  while (std::getline(in, line)) {
    if (line == "<!-- recman: sqlite3 recipe -->") {
      marked = true;
    } else if (marked && !inside && line == "```sh") {
      inside = true;
    } else if (inside && line == "```") {
      return block;
    } else if (inside) {
      block += line + "\n";
    }
  }
  return "";
}

TEST(Sqlite3Recipe, MakesAFileThatReadsLikeItsRecords) {
  if (std::system("command -v sqlite3 > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no sqlite3 program";
  }
  const std::string recipe = Recipe();
  ASSERT_NE(recipe.find("sqlite3 parts.dat"), std::string::npos) << "recipe not found";
  TempDir dir;
  // 12-byte records with bytes that text would not keep: a NUL, 0xFF, a line end.
  const std::string records[] = {std::string("kilo\0\0 00042", 12), "alfa   00007",
                                 "mike \xFF\xFF"
                                 "00100",
                                 "echo\n  00042", "bravo  00005"};
  std::string fix;
  for (const std::string& r : records) fix += r;
  dir.Write("parts.fix", fix);
  dir.Write("recipe.sh", recipe);
  const std::string bin = testing_support::BinPath("");
  const std::string run = "PATH=" + ShellQuote(bin) + ":\"$PATH\" sh recipe.sh > recipe.out 2>&1";
  ASSERT_EQ(std::system(run.c_str()), 0) << dir.Read("recipe.out");
  // From the first key not below "b", in key order.
  EXPECT_EQ(dir.Read("from-b.dat"), records[4] + records[3] + records[0] + records[2]);

  const auto physical = RunProgram("sortcall", {"parts.dat", "all.dat", "FILE(BT)"});
  EXPECT_EQ(physical.exit_code, 0) << physical.out;
  EXPECT_EQ(dir.Read("all.dat"), fix);
}

}  // namespace
