// The record-level entry through its public call and its C++ face, on a small test machine
// (little memory, a handle budget of five): the order of the takes against a stable sort in
// the test, runs and intermediate merges with every work file gone at the end and after an
// early end, the call-order statuses, selection and the duplicate filter on the way out, the
// commands refused at the start, and a take whose buffer is too small.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "nglist/record_level.h"
#include "platform/machine.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_machine.h"

namespace engine {
namespace {

using testing_support::TempDir;

using testing_support::SmallMachineConfig;

struct Machine : testing_support::TestMachine {
  Machine() : TestMachine(SmallMachineConfig()) {}
};

// One call of the entry with the given function, data and length word; the status.
uint16_t Call(Machine& m, uint16_t function, const void* data, uint16_t* length) {
  uint16_t status = 0xFFFF;
  RecordLevelCall({function, const_cast<void*>(data), length, &status}, *m.machine);
  return status;
}

uint16_t Start(Machine& m, std::string_view command) {
  uint16_t length = static_cast<uint16_t>(command.size());
  return Call(m, RecordLevelFunction::kStart, command.data(), &length);
}

uint16_t Pass(Machine& m, const std::string& record) {
  uint16_t length = static_cast<uint16_t>(record.size());
  return Call(m, RecordLevelFunction::kPass, record.data(), &length);
}

// Takes until status 1 (or another status); the records taken, the last status in *last.
std::vector<std::string> TakeAll(Machine& m, uint16_t* last) {
  std::vector<std::string> records;
  std::vector<char> buffer(1000);
  for (;;) {
    uint16_t length = static_cast<uint16_t>(buffer.size());
    *last = Call(m, RecordLevelFunction::kTake, buffer.data(), &length);
    if (*last != 0) return records;
    records.emplace_back(buffer.data(), length);
  }
}

std::vector<std::string> RandomRecords(int n, int distinct, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::string> records;
  for (int i = 0; i < n; ++i) {
    records.push_back("k" + std::to_string(random() % distinct) + "," + std::to_string(i));
  }
  return records;
}

std::string KeyOf(const std::string& r) { return r.substr(0, r.find(',')); }

// The records sorted by the text before the comma, equal keys in input order.
std::vector<std::string> StableByKey(std::vector<std::string> records, bool descending = false) {
  std::stable_sort(records.begin(), records.end(), [&](const std::string& a, const std::string& b) {
    return descending ? KeyOf(b) < KeyOf(a) : KeyOf(a) < KeyOf(b);
  });
  return records;
}

bool NoWorkFiles(const TempDir& dir) { return dir.Listing().find("SW") == std::string::npos; }

TEST(RecordLevel, SortsInMemoryAndThroughRunsWithEveryWorkFileGone) {
  // 20 records stay in memory; 3000 need runs and intermediate merges at five runs.
  for (const int n : {0, 20, 3000}) {
    for (const bool descending : {false, true}) {
      SCOPED_TRACE(testing::Message() << n << " records, descending " << descending);
      TempDir dir;
      Machine m;
      const std::vector<std::string> records = RandomRecords(n, 40, n + descending);
      ASSERT_EQ(Start(m, descending ? "S(#1,C,D) VERB" : "S(#1,C,A) VERB"), 0);
      bool runs_seen = false;
      for (const std::string& r : records) {
        ASSERT_EQ(Pass(m, r), 0);
        runs_seen = runs_seen || !NoWorkFiles(dir);
      }
      EXPECT_EQ(runs_seen, n > 1000);
      // More runs than the handle budget: merged in between.
      EXPECT_EQ(m.console->output.find("INT-MERGE") != std::string::npos, n > 1000);
      uint16_t last = 0;
      EXPECT_EQ(TakeAll(m, &last), StableByKey(records, descending));
      EXPECT_EQ(last, Status::kNoRecordLeft);
      EXPECT_TRUE(NoWorkFiles(dir)) << dir.Listing();
      // Takes after the end answer 1 again.
      std::vector<std::string> again = TakeAll(m, &last);
      EXPECT_TRUE(again.empty());
      EXPECT_EQ(last, Status::kNoRecordLeft);
    }
  }
}

TEST(RecordLevel, TheFirstFiveBytesOfThreeRecords) {
  TempDir dir;
  Machine m;
  ASSERT_EQ(Start(m, "S(1,5,C,A)"), 0);
  for (const char* r : {"delta-1", "alpha-2", "", "carol-3"}) ASSERT_EQ(Pass(m, r), 0);
  uint16_t last = 0;
  // The empty record is stored as its length alone and comes back empty, first.
  EXPECT_EQ(TakeAll(m, &last), (std::vector<std::string>{"", "alpha-2", "carol-3", "delta-1"}));
  EXPECT_EQ(last, Status::kNoRecordLeft);
}

TEST(RecordLevel, CallOrderStatuses) {
  TempDir dir;
  Machine m;
  uint16_t length = 0;
  char buffer[16];
  // No sort (an ended one).
  ASSERT_EQ(Start(m, "S(1,1,C,A)"), 0);
  ASSERT_EQ(Call(m, RecordLevelFunction::kEnd, nullptr, nullptr), 0);
  EXPECT_EQ(Pass(m, "x"), Status::kRecordLevelInactive);
  length = sizeof buffer;
  EXPECT_EQ(Call(m, RecordLevelFunction::kTake, buffer, &length), Status::kRecordLevelInactive);
  // A function code outside 1 to 4 ends a started sort.
  ASSERT_EQ(Start(m, "S(1,1,C,A)"), 0);
  EXPECT_EQ(Call(m, 5, nullptr, nullptr), Status::kRecordLevelFunction);
  EXPECT_EQ(Pass(m, "x"), Status::kRecordLevelInactive);
  EXPECT_EQ(Call(m, 0, nullptr, nullptr), Status::kRecordLevelFunction);
  // A pass after a take is 262 and ends the sort.
  ASSERT_EQ(Start(m, "S(1,1,C,A)"), 0);
  ASSERT_EQ(Pass(m, "b"), 0);
  ASSERT_EQ(Pass(m, "a"), 0);
  length = sizeof buffer;
  ASSERT_EQ(Call(m, RecordLevelFunction::kTake, buffer, &length), 0);
  EXPECT_EQ(std::string(buffer, length), "a");
  EXPECT_EQ(Pass(m, "c"), Status::kRecordLevelOrder);
  length = sizeof buffer;
  EXPECT_EQ(Call(m, RecordLevelFunction::kTake, buffer, &length), Status::kRecordLevelInactive);
  // Function 4 without a sort: the status as it is, nothing else.
  EXPECT_EQ(Call(m, RecordLevelFunction::kEnd, nullptr, nullptr), Status::kRecordLevelOrder);
  EXPECT_TRUE(NoWorkFiles(dir)) << dir.Listing();
}

TEST(RecordLevel, EndWhilePassingDeletesTheRuns) {
  TempDir dir;
  Machine m;
  ASSERT_EQ(Start(m, "S(#1,C,A)"), 0);
  for (const std::string& r : RandomRecords(2000, 50, 7)) ASSERT_EQ(Pass(m, r), 0);
  ASSERT_FALSE(NoWorkFiles(dir));
  EXPECT_EQ(Call(m, RecordLevelFunction::kEnd, nullptr, nullptr), 0);
  EXPECT_TRUE(NoWorkFiles(dir)) << dir.Listing();
  EXPECT_EQ(Pass(m, "x"), Status::kRecordLevelInactive);
  // The sort's memory was given back: a new sort gets it all again.
  ASSERT_EQ(Start(m, "S(#1,C,A)"), 0);
  ASSERT_EQ(Pass(m, "y"), 0);
  EXPECT_EQ(Call(m, RecordLevelFunction::kEnd, nullptr, nullptr), 0);
}

TEST(RecordLevel, CommandsRefusedAtTheStart) {
  struct Case {
    std::string_view command;
    uint16_t status;
  } cases[] = {
      {"S(1,2,C,A) FILETYPE(TXT)", CombinationError(17, 39)},
      {"S(1,2,C,A) FILETYPE(MS)", 0},
      {"S(1,2,C,A) RECO(20)", CombinationError(17, 18)},
      {"S(1,2,C,A) OUTREC(1,2)", Status::kRecordLevelSortOutrec},
      {"DUPO(1,2)", Status::kRecordLevelDupWithoutSort},
      {"DUPE", Status::kRecordLevelDupWithoutSort},
      {"S(1,2,C,A) DUPE", 0},
      {"NOSUCH", Status::kUnknownCommand},
  };
  TempDir dir;
  Machine m;
  for (const Case& c : cases) {
    EXPECT_EQ(Start(m, c.command), c.status) << c.command;
    // A refused start leaves no sort behind.
    if (c.status != 0) {
      EXPECT_EQ(Pass(m, "x"), Status::kRecordLevelInactive) << c.command;
    }
    (void)Call(m, RecordLevelFunction::kEnd, nullptr, nullptr);
  }
}

TEST(RecordLevel, SelectionAndDuplicateFilterOnTheWayOut) {
  // Keys of two characters, many equal ones; enough records for runs.
  for (const int n : {30, 2500}) {
    const std::vector<std::string> records = RandomRecords(n, 12, 3);
    const std::vector<std::string> sorted = StableByKey(records);
    // What each mode keeps of the sorted records: first of each group, unique, groups.
    auto expected = [&](char mode, bool omit_k1) {
      std::vector<std::string> in;
      for (const std::string& r : sorted) {
        if (!(omit_k1 && KeyOf(r) == "k1")) in.push_back(r);
      }
      std::vector<std::string> out;
      for (size_t i = 0; i < in.size();) {
        size_t j = i;
        while (j < in.size() && KeyOf(in[j]) == KeyOf(in[i])) ++j;
        if (mode == 'O') out.push_back(in[i]);
        if (mode == 'E' && j - i == 1) out.push_back(in[i]);
        if (mode == 'I' && j - i > 1) out.insert(out.end(), in.begin() + i, in.begin() + j);
        if (mode == 'S') out.insert(out.end(), in.begin() + i + 1, in.begin() + j);
        i = j;
      }
      return out;
    };
    struct Case {
      std::string command;
      char mode;
      bool omit;
    } cases[] = {
        {"S(#1,C,A) DUPO(#1)", 'O', false},
        {"S(#1,C,A) DUPE(#1)", 'E', false},
        {"S(#1,C,A) DUPI(#1)", 'I', false},
        {"S(#1,C,A) DUPS(#1)", 'S', false},
        {"S(#1,C,A) DUPO(#1) OMIT(#1,C,EQ,\"k1\")", 'O', true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.command + " over " + std::to_string(n));
      TempDir dir;
      Machine m;
      ASSERT_EQ(Start(m, c.command), 0);
      for (const std::string& r : records) ASSERT_EQ(Pass(m, r), 0);
      uint16_t last = 0;
      EXPECT_EQ(TakeAll(m, &last), expected(c.mode, c.omit));
      EXPECT_EQ(last, Status::kNoRecordLeft);
      EXPECT_TRUE(NoWorkFiles(dir)) << dir.Listing();
    }
  }
}

TEST(RecordLevel, SumFoldsEachGroupIntoItsFirstRecord) {
  TempDir dir;
  Machine m;
  ASSERT_EQ(Start(m, "S(1,1,C,A) SUM(3,3,NUM)"), 0);
  for (const char* r : {"b 001", "a 002", "b 010", "a 100", "c 005"}) ASSERT_EQ(Pass(m, r), 0);
  uint16_t last = 0;
  EXPECT_EQ(TakeAll(m, &last), (std::vector<std::string>{"a 102", "b  11", "c 005"}));
  EXPECT_EQ(last, Status::kNoRecordLeft);
}

TEST(RecordLevel, WithoutSortRecordsKeepTheirOrderThroughTheSingleWorkFile) {
  const std::vector<std::string> records = RandomRecords(3000, 50, 11);
  struct Case {
    std::string_view command;
    bool rebuilt;  // the output list puts "<" and ">" around the first field
  } cases[] = {{"OMIT(#1,C,EQ,\"k7\")", false}, {"OUTREC(\"<\",#1,\">\")", true}};
  for (const Case& c : cases) {
    for (const int n : {10, 3000}) {
      SCOPED_TRACE(std::string(c.command) + " over " + std::to_string(n));
      TempDir dir;
      Machine m;
      ASSERT_EQ(Start(m, c.command), 0);
      std::vector<std::string> expected;
      for (int i = 0; i < n; ++i) {
        ASSERT_EQ(Pass(m, records[i]), 0);
        if (c.rebuilt) {
          expected.push_back("<" + KeyOf(records[i]) + ">");
        } else if (KeyOf(records[i]) != "k7") {
          expected.push_back(records[i]);
        }
      }
      uint16_t last = 0;
      EXPECT_EQ(TakeAll(m, &last), expected);
      EXPECT_EQ(last, Status::kNoRecordLeft);
      EXPECT_TRUE(NoWorkFiles(dir)) << dir.Listing();
    }
  }
}

TEST(RecordLevel, RecordTooLongForTheBufferIsKeptForTheNextTake) {
  TempDir dir;
  Machine m;
  ASSERT_EQ(Start(m, "S(1,1,C,A)"), 0);
  ASSERT_EQ(Pass(m, "b-long-record"), 0);
  ASSERT_EQ(Pass(m, "a"), 0);
  char buffer[32];
  std::memset(buffer, '#', sizeof buffer);
  uint16_t length = 4;
  ASSERT_EQ(Call(m, RecordLevelFunction::kTake, buffer, &length), 0);
  EXPECT_EQ(std::string(buffer, length), "a");
  std::memset(buffer, '#', sizeof buffer);
  length = 4;
  EXPECT_EQ(Call(m, RecordLevelFunction::kTake, buffer, &length), Status::kOutputRecordTooLong);
  EXPECT_EQ(length, 13);
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'));
  length = sizeof buffer;
  ASSERT_EQ(Call(m, RecordLevelFunction::kTake, buffer, &length), 0);
  EXPECT_EQ(std::string(buffer, length), "b-long-record");
  length = sizeof buffer;
  EXPECT_EQ(Call(m, RecordLevelFunction::kTake, buffer, &length), Status::kNoRecordLeft);
}

TEST(RecordLevel, RecordThatNoEmptyMemoryHolds) {
  TempDir dir;
  Machine m;
  ASSERT_EQ(Start(m, "S(1,1,C,A)"), 0);
  EXPECT_EQ(Pass(m, std::string(20000, 'x')), Status::kRecordTooLong);
  EXPECT_EQ(Pass(m, "x"), Status::kRecordLevelInactive);
}

TEST(RecordSorter, ReturnsEachStatusAndEndsInItsDestructor) {
  TempDir dir;
  Machine m;
  const std::vector<std::string> records = RandomRecords(2000, 30, 5);
  {
    RecordSorter sorter(*m.machine);
    ASSERT_EQ(sorter.Start("S(#1,C,A)"), 0);
    for (const std::string& r : records) ASSERT_EQ(sorter.Pass(std::as_bytes(std::span(r))), 0);
    std::byte small[2];
    uint16_t length = 0;
    EXPECT_EQ(sorter.Take(small, &length), Status::kOutputRecordTooLong);
    EXPECT_EQ(length, StableByKey(records)[0].size());
    ASSERT_FALSE(NoWorkFiles(dir));
  }
  // Stopped early: the destructor ended the sort.
  EXPECT_TRUE(NoWorkFiles(dir)) << dir.Listing();
  RecordSorter sorter(*m.machine);
  EXPECT_EQ(sorter.Start("S(1,1,C,A) RECO(10)"), CombinationError(17, 18));
  ASSERT_EQ(sorter.Start("S(1,1,C,A)"), 0);
  ASSERT_EQ(sorter.Pass(std::as_bytes(std::span(std::string_view("z")))), 0);
  std::byte buffer[8];
  uint16_t length = 0;
  ASSERT_EQ(sorter.Take(buffer, &length), 0);
  EXPECT_EQ(length, 1);
  EXPECT_EQ(sorter.Take(buffer, &length), Status::kNoRecordLeft);
}

}  // namespace
}  // namespace engine
