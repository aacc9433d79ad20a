// Record files made by recload, sorted by sortcall: the command text with the owner name read
// from a file, physical and key order, a wrong owner and the manager switched off; then random
// jobs on the same records as a FIX file and as a record file, whose outputs must be the same
// bytes, on the default machine and on one so small that the sort goes through work files.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/recman/recman_test_support.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using recman_test::FileBytes;
using testing_support::ProgramResult;
using testing_support::RunProgram;
using testing_support::TempDir;

const std::string kCheap = "NGLIST_RECMAN_HASH_COST=min";
// Little memory, no expanded memory, few handles: runs in work files and merges between them.
const std::vector<std::string> kSmall = {"NGLIST_FREE_MEMORY=700", "NGLIST_EMS_PAGES=0",
                                         "NGLIST_OPEN_FILES=12"};

std::string Joined(const std::vector<std::string>& records) {
  std::string text;
  for (const std::string& r : records) text += r;
  return text;
}

// The status of a sortcall run, from its result line; -1 when there is none.
int Status(const ProgramResult& run) {
  const std::string tag = "SORT STATUS       =";
  const size_t at = run.out.find(tag);
  return at == std::string::npos ? -1 : std::stoi(run.out.substr(at + tag.size()));
}

// sortcall with the command text in a file, so that the owner name is on no command line.
ProgramResult SortCall(const TempDir& dir, const std::string& in, const std::string& out,
                       const std::string& command, const std::vector<std::string>& env = {}) {
  dir.Write("job.txt", command);
  return RunProgram("sortcall", {"-f", "job.txt", in, out}, "", env);
}

TEST(SortcallOnRecordFiles, OrdersOwnerAndSwitchedOff) {
  TempDir dir;
  // 12-byte records: a name of 6, a blank, a number of 5.
  const std::vector<std::string> records = {"kilo   00042", "alfa   00007", "mike   00100",
                                            "echo   00042", "alfa   00001", "zulu   00300",
                                            "bravo  00005"};
  dir.Write("in.fix", Joined(records));
  ASSERT_EQ(RunProgram("recload",
                       {"--length", "12", "--key", "1:6", "--key", "8:5", "--owner", "sysop",
                        "in.fix", "in.dat"},
                       "", {kCheap})
                .exit_code,
            0);
  const std::string file = FileBytes("in.dat");

  auto by = [&](int pos, int len) {
    std::vector<std::string> sorted = records;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const std::string& a, const std::string& b) {
      return a.substr(pos - 1, len) < b.substr(pos - 1, len);
    });
    return sorted;
  };
  auto where = [](std::vector<std::string> list, auto keep) {
    std::erase_if(list, [&](const std::string& r) { return !keep(r); });
    return list;
  };
  struct Case {
    const char* command;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"FILETYPE(BT,\"sysop\")", records},
      {"FILETYPE(BT,\"sysop\") S(8,5,C,D,1,6,C,A)",
       [&] {
         std::vector<std::string> s = by(1, 6);
         std::stable_sort(s.begin(), s.end(), [](const std::string& a, const std::string& b) {
           return a.substr(7, 5) > b.substr(7, 5);
         });
         return s;
       }()},
      // Key 1 (the number) from 00007 up to 00100: the first key above 00100 ends the file.
      {"FILETYPE(BT,\"sysop\",1000,1,\"00007\",\"00100\")", where(by(8, 5),
                                                                  [](const std::string& r) {
                                                                    return r.substr(7) >= "00007" &&
                                                                           r.substr(7) <= "00100";
                                                                  })},
      // Key 0 from "b", selection on the number, duplicates of the number dropped.
      {"FILETYPE(BT,\"sysop\",1000,0,\"b\") OMIT(8,5,C,GT,\"00100\") DUPO(8,5)",
       [&] {
         std::vector<std::string> s = where(by(1, 6), [](const std::string& r) {
           return r.substr(0, 6) >= "b" && r.substr(7) <= "00100";
         });
         // "echo 00042" comes before "kilo 00042" in the key's order; the sort keeps it first.
         return where(s, [](const std::string& r) { return r != "kilo   00042"; });
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const ProgramResult run = SortCall(dir, "in.dat", "out", c.command);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(Status(run), 0) << run.out;
    EXPECT_EQ(dir.Read("out"), Joined(c.expected));
    EXPECT_NE(run.out.find("NUMBER OF RECORDS =          " + std::to_string(c.expected.size())),
              std::string::npos)
        << run.out;
  }

  std::filesystem::remove("out");
  const ProgramResult wrong = SortCall(dir, "in.dat", "out", "FILETYPE(BT,\"sysop2\")");
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_EQ(Status(wrong), 632) << wrong.out;
  const ProgramResult off =
      SortCall(dir, "in.dat", "out", "FILETYPE(BT,\"sysop\")", {"NGLIST_RECMAN=off"});
  EXPECT_EQ(off.exit_code, 1);
  EXPECT_EQ(Status(off), 620) << off.out;
  EXPECT_FALSE(std::filesystem::exists("out"));
  EXPECT_EQ(FileBytes("in.dat"), file);
}

// The README's example: a real sales extract of 27-byte records loaded with two keys and
// sorted by its packed-decimal price, as the same job sorts the original file.
TEST(SortcallOnRecordFiles, TheReadmeExampleOnARealSalesExtract) {
  const std::string real = testing_support::SourcePath() + "/../shared/data/real/cobol/DTAR020.bin";
  if (!std::filesystem::exists(real)) GTEST_SKIP() << "the real data files are not here";
  TempDir dir;
  const ProgramResult load =
      RunProgram("recload", {"--length", "27", "--key", "9:2", "--key", "1:8", real, "sales.dat"});
  ASSERT_EQ(load.exit_code, 0) << load.out;
  EXPECT_NE(load.out.find("379 records written"), std::string::npos) << load.out;
  const ProgramResult bt =
      RunProgram("sortcall", {"sales.dat", "bt.dat", "FILE(BT) S(22,6,PAC,D)"});
  const ProgramResult fix = RunProgram("sortcall", {real, "fix.dat", "FILE(FIX,27) S(22,6,PAC,D)"});
  EXPECT_EQ(Status(bt), 0) << bt.out;
  EXPECT_EQ(bt.out, fix.out);
  EXPECT_EQ(dir.Read("bt.dat").size(), 379u * 27);
  EXPECT_EQ(dir.Read("bt.dat"), dir.Read("fix.dat"));
  // In the order of key 1, the 8-byte code, the first record has the smallest code.
  const ProgramResult by_code =
      RunProgram("sortcall", {"sales.dat", "code.dat", "FILE(BT,\"\",1000,1)"});
  EXPECT_EQ(Status(by_code), 0) << by_code.out;
  const ProgramResult sorted =
      RunProgram("sortcall", {real, "sorted.dat", "FILE(FIX,27) S(1,8,C,A)"});
  EXPECT_EQ(dir.Read("code.dat"), dir.Read("sorted.dat"));
}

TEST(SortcallOnRecordFiles, SameOutputAsTheSameRecordsInAFixFile) {
  TempDir dir;
  std::mt19937 random(7);
  auto pick = [&](int n) { return static_cast<int>(random() % n); };
  constexpr int kLength = 10;
  const std::string alphabet = "abcAB0 \x80\xFF";
  std::vector<std::string> records(3000);
  for (std::string& r : records) {
    for (int i = 0; i < kLength; ++i) r += alphabet[pick(static_cast<int>(alphabet.size()))];
  }
  dir.Write("in.fix", Joined(records));
  ASSERT_EQ(RunProgram("recload", {"--length", "10", "in.fix", "in.dat"}).exit_code, 0);

  const char* kOps[] = {"EQ", "NE", "GT", "GE", "LT", "LE"};
  const char* kDups[] = {"DUPO", "DUPE", "DUPI", "DUPS"};
  int through_work_files = 0;  // jobs that went through work files
  for (int job = 0; job < 12; ++job) {
    auto field = [&] {
      const int at = 1 + pick(kLength);
      return std::to_string(at) + "," + std::to_string(1 + pick(kLength - at + 1));
    };
    std::string command = " S(" + field() + ",C," + (pick(2) ? "A" : "D");
    if (pick(2) == 0) command += "," + field() + ",C," + (pick(2) ? "A" : "D");
    command += ")";
    if (pick(2) == 0) {
      command += std::string(pick(2) ? " INCL(" : " OMIT(") + std::to_string(1 + pick(kLength)) +
                 ",1,C," + kOps[pick(6)] + ",\"" + alphabet[pick(5)] + "\")";
    }
    if (pick(3) == 0) command += std::string(" ") + kDups[pick(4)] + "(" + field() + ")";
    int limit = 3000, first = 1;
    if (pick(4) == 0) command += " LIMI(" + std::to_string(limit = pick(3000)) + ")";
    if (pick(4) == 0) command += " ORIG(" + std::to_string(first = 1 + pick(3000)) + ")";
    // The records the sort is given; 1500 of them fill the small machine's memory many times.
    const int passed = std::max(0, limit - first + 1);
    for (const bool small : {false, true}) {
      SCOPED_TRACE(command + (small ? " on the small machine" : ""));
      std::vector<std::string> env = small ? kSmall : std::vector<std::string>{};
      const ProgramResult fix = SortCall(dir, "in.fix", "fix.out", "FILE(FIX,10)" + command, env);
      env.push_back("NGLIST_FAULTS_LOG=calls.log");
      const ProgramResult bt = SortCall(dir, "in.dat", "bt.out", "FILE(BT)" + command, env);
      ASSERT_EQ(Status(fix), 0) << fix.out;
      EXPECT_EQ(Status(bt), 0) << bt.out;
      EXPECT_EQ(bt.out, fix.out);  // the same count
      EXPECT_EQ(dir.Read("bt.out"), dir.Read("fix.out"));
      const bool runs = dir.Read("calls.log").find("createnew") != std::string::npos;
      if (!small) {
        EXPECT_FALSE(runs) << "the default machine holds them all";
      } else if (passed >= 1500) {
        EXPECT_TRUE(runs) << "the small machine holds too few";
      }
      if (small && runs) ++through_work_files;
    }
  }
  EXPECT_GE(through_work_files, 6);
}

}  // namespace
