// recload from end to end: the files it makes read back through the record manager as the
// records it was given (physical order, key order, owner), and a load that fails or a wrong
// command line leaves no file and changes none.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/recman/recman_test_support.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace recman_test {
namespace {

using testing_support::RunProgram;
using testing_support::TempDir;

// Runs the recload program on small inputs in a temporary directory and checks what it leaves
// there. The first two tests open the new file with a RecordManager and compare its reads with
// lists worked out from the same records; the last runs a table of commands that must fail. kCheap
// goes into the environment of runs that may hash an owner name, to keep the hash at its lowest
// cost.
const std::vector<std::string> kCheap = {"NGLIST_RECMAN_HASH_COST=min"};

std::string Joined(const std::vector<std::string>& records, const std::string& end = "") {
  std::string text;
  for (const std::string& r : records) text += r + end;
  return text;
}

TEST(RecloadTest, FixedRecordsWithKeysAndAnOwner) {
  TempDir dir;
  // Records of 8 bytes with a NUL and a byte above 0x7F: they are bytes, not text.
  const std::vector<std::string> records = {std::string("kilo\0"
                                                        "042",
                                                        8),
                                            "alfa\xF1"
                                            "007",
                                            "kilo 001", "echo-100", "alfa 999"};
  // The literals above are split because an escape would swallow the digits after it: "\0042"
  // would be the byte \004 and a "2". The explicit size of 8 keeps the string from ending at the
  // NUL.
  dir.Write("in.fix", Joined(records));
  const auto run = RunProgram(
      "recload",
      {"--length", "8", "--key", "1:4", "--key", "6:3", "--owner", "sysop7", "in.fix", "out.dat"},
      "", kCheap);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("5 records"), std::string::npos) << run.out;
  // Kept for the comparison at the end as well: neither the refused open nor the reads may change
  // a byte of the file.
  const std::string bytes = FileBytes("out.dat");
  EXPECT_EQ(bytes.find("sysop7"), std::string::npos) << "the owner name is stored in the clear";

  RecordManager rm(TestConfig(), nullptr);
  RecordHandle handle = 0;
  EXPECT_EQ(rm.Open("out.dat", "sysop8", platform::kOpenReadOnly, &handle),
            RecordStatus::kWrongOwner);
  ASSERT_EQ(rm.Open("out.dat", "sysop7", platform::kOpenReadOnly, &handle), RecordStatus::kOk);
  platform::RecordFileStat stat;
  ASSERT_EQ(rm.Stat(handle, &stat), RecordStatus::kOk);
  EXPECT_EQ(stat.record_length, 8);
  EXPECT_FALSE(stat.variable);
  ASSERT_EQ(stat.keys.size(), 2u);
  EXPECT_EQ(stat.keys[1].number, 1);
  ExpectReads(ReadPhysical(rm, handle).reads, Physical(records), false);
  // The start key "e" is no record's key; it falls between "alfa" and "echo". Two records share
  // the key "alfa" and two share "kilo", so duplicates are covered too.
  ExpectReads(ReadByKey(rm, handle, 0, "e").reads, ExpectedByKey(records, 1, 4, "e"), true);
  ExpectReads(ReadByKey(rm, handle, 1, "").reads, ExpectedByKey(records, 6, 3, ""), true);
  EXPECT_EQ(rm.Close(handle), RecordStatus::kOk);
  EXPECT_EQ(FileBytes("out.dat"), bytes);
}

TEST(RecloadTest, LinesBecomeVariableRecords) {
  TempDir dir;
  // Mixes CR LF, a bare LF and no line end at all. The record "ab" is shorter than the 4-byte key.
  dir.Write("in.txt", "zulu 1\r\nab\nmike 22222\r\nkilo 3");  // the last line has no LF
  const auto run = RunProgram("recload", {"--lines", "--key", "1:4", "in.txt", "out.dat"});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const std::vector<std::string> records = {"zulu 1", "ab", "mike 22222", "kilo 3"};
  RecordManager rm(TestConfig(), nullptr);
  RecordHandle handle = 0;
  ASSERT_EQ(rm.Open("out.dat", "", platform::kOpenReadOnly, &handle), RecordStatus::kOk);
  platform::RecordFileStat stat;
  ASSERT_EQ(rm.Stat(handle, &stat), RecordStatus::kOk);
  EXPECT_TRUE(stat.variable);
  // No length was given, so the file reports that of its longest record, "mike 22222".
  EXPECT_EQ(stat.record_length, 10);
  ExpectReads(ReadPhysical(rm, handle).reads, Physical(records), false);
  ExpectReads(ReadByKey(rm, handle, 0, "").reads, ExpectedByKey(records, 1, 4, ""), true);
  EXPECT_EQ(rm.Close(handle), RecordStatus::kOk);
}

TEST(RecloadTest, FailuresLeaveNoFileAndChangeNone) {
  TempDir dir;
  dir.Write("in.fix", "abcdefgh");
  dir.Write("lines.txt", "one\n\nthree\n");  // an empty line is no record
  dir.Write("taken.dat", "someone else's");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exit_code;
  };
  // The cases with exit code 1 get past ParseArguments and fail later; those with 2 are refused by
  // it before any output is created. In the first case 8 bytes make two records of 3 and a rest of
  // 2, so the load fails after records were already added. Key 4:2 would need bytes 4 and 5 of a
  // 4-byte record.
  const Case cases[] = {
      {"a size that is no multiple", {"--length", "3", "in.fix", "new.dat"}, 1},
      {"an empty line", {"--lines", "lines.txt", "new.dat"}, 1},
      {"a missing input", {"--length", "4", "none.fix", "new.dat"}, 1},
      {"an output that exists", {"--length", "4", "in.fix", "taken.dat"}, 1},
      {"a key past the record", {"--length", "4", "--key", "4:2", "in.fix", "new.dat"}, 1},
      {"both --length and --lines", {"--length", "4", "--lines", "in.fix", "new.dat"}, 2},
      {"neither", {"in.fix", "new.dat"}, 2},
      {"a length of 0", {"--length", "0", "in.fix", "new.dat"}, 2},
      {"a key without a length", {"--length", "4", "--key", "1", "in.fix", "new.dat"}, 2},
      {"a key of 256 bytes", {"--lines", "--key", "1:256", "lines.txt", "new.dat"}, 2},
      {"an owner of 9 characters",
       {"--length", "4", "--owner", "ninechars", "in.fix", "new.dat"},
       2},
      {"one file only", {"--length", "4", "in.fix"}, 2},
      {"an unknown option", {"--length", "4", "--keys", "1:1", "in.fix", "new.dat"}, 2},
  };
  // The cases share one directory, so the checks after each run also show that nothing was left
  // for the next one to trip over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RunProgram("recload", c.args, "", kCheap).exit_code, c.exit_code);
    EXPECT_FALSE(std::filesystem::exists("new.dat"));
    // SQLite names the rollback journal of a database this way; one left behind would mean that
    // the removal was incomplete.
    EXPECT_FALSE(std::filesystem::exists("new.dat-journal"));
    EXPECT_EQ(dir.Read("taken.dat"), "someone else's");
    EXPECT_EQ(dir.Read("in.fix"), "abcdefgh");
  }
}

}  // namespace
}  // namespace recman_test
