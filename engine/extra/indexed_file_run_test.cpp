// The indexed-file run against the same job on FIX files: random record files and random
// jobs (physical or key order from a starting value up to an ending one, sort keys and
// selection by position or by comma-delimited field number, LIMI, ORIG, duplicates, summary
// fields, RRN and RBA in the output, one or two files, memory so small that the sort needs runs)
// must write what the job writes on FIX files holding the records in the order the record manager
// hands them out. Then the statuses of the run (the manager switched off, missing, foreign and
// damaged files, a wrong owner, an unknown key, a record longer than n, the fault plan on
// every operation, the terminate key), each leaving the files as they were, no output, no
// work file and no record file open; and "BT READ...".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "nglist/sort_call.h"
#include "nglist/status.h"
#include "platform/machine.h"
#include "platform/recman/recman_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_machine.h"

namespace {

using recman_test::Build;
using recman_test::FileBytes;
using testing_support::TempDir;
using testing_support::TestMachine;
namespace Status = engine::Status;

struct Result {
  uint32_t count = 0;
  uint16_t status = 0;
};

Result Call(platform::Machine& machine, const std::string& in, const std::string& out,
            const std::string& command) {
  Result r;
  const std::string text = command + " 4BYT";  // the count in 32 bits
  engine::SortRequest request{in, out, text, &r.count, &r.status};
  engine::SortCall(request, machine);
  return r;
}

platform::MachineConfig Config(bool small) {
  platform::MachineConfig config;
  config.recman.hash_cost = platform::HashCost::kMin;
  config.recman.busy_wait_ms = 0;
  if (small) {
    config.memory.free_paragraphs = 700;
    config.ems.pages = 0;
    config.dos.open_file_limit = 12;
  }
  return config;
}

// The files of the directory other than those given.
std::vector<std::string> OtherFiles(const std::vector<std::string>& known) {
  std::vector<std::string> others;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) others.push_back(name);
  }
  return others;
}

bool Below(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<uint8_t>(x) < static_cast<uint8_t>(y);
  });
}

// The order the run reads one file in, reckoned apart from the manager: physical, or the
// records whose key is not below `from`, by key (ties in physical order), up to the first key
// above `to` over the length of `to` (no end without `to`). Each record with its position.
std::vector<std::pair<std::string, uint32_t>> ReadOrder(const std::vector<std::string>& records,
                                                        int key_pos, int key_len, bool by_key,
                                                        const std::string& from,
                                                        const std::string* to) {
  std::vector<std::pair<std::string, uint32_t>> order;
  for (size_t i = 0; i < records.size(); ++i) order.push_back({records[i], i + 1});
  if (!by_key) return order;
  auto key = [&](const std::string& r) { return r.substr(key_pos - 1, key_len); };
  std::erase_if(order, [&](const auto& e) { return Below(key(e.first), from); });
  std::stable_sort(order.begin(), order.end(),
                   [&](const auto& a, const auto& b) { return Below(key(a.first), key(b.first)); });
  if (to != nullptr) {
    auto beyond = std::find_if(order.begin(), order.end(), [&](const auto& e) {
      const std::string k = key(e.first).substr(0, to->size());
      return Below(to->substr(0, k.size()), k);
    });
    order.erase(beyond, order.end());
  }
  return order;
}

uint32_t Little32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

TEST(IndexedFileRun, WritesWhatTheSameJobWritesOnFixFiles) {
  constexpr char kAlphabet[] = {'a', 'b', 'c', 'A', '0', ',', '\x80', '\xFF'};
  constexpr char kLiterals[] = "abcA0";
  const char* kOps[] = {"EQ", "NE", "GT", "GE", "LT", "LE"};
  const char* kDups[] = {"DUPO", "DUPE", "DUPI", "DUPS"};
  for (unsigned seed = 1; seed <= 60; ++seed) {
    TempDir dir;
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % n); };
    auto text = [&](int n, const char* from, int size) {
      std::string t;
      for (int i = 0; i < n; ++i) t += from[pick(size)];
      return t;
    };
    const int length = 6 + pick(10);
    const int key_pos[2] = {1 + pick(length), 1 + pick(length)};
    const int key_len[2] = {1 + pick(length - key_pos[0] + 1), 1 + pick(length - key_pos[1] + 1)};
    const int files = 1 + pick(2);
    const bool by_key = pick(5) >= 2;
    const int k = pick(2);
    const std::string from = text(pick(3), kLiterals, 5);
    const bool has_end = by_key && pick(2) == 0;
    const std::string to = text(1 + pick(3), kAlphabet, 8);

    std::string command = "FILE(BT";
    if (by_key) {
      command += ",\"\",1000," + std::to_string(k) + ",\"" + from + "\"";
      if (has_end) command += ",\"" + to + "\"";
    }
    command += ")";
    std::string job;  // what both runs share
    // A field: a byte at a position, or a field between commas by its number.
    auto field = [&] {
      return pick(3) == 0 ? "#" + std::to_string(1 + pick(3))
                          : std::to_string(1 + pick(length)) + ",1";
    };
    const bool sorted = pick(2) == 0;
    if (sorted) {
      job += " S(" + field() + ",C," + (pick(2) ? "A" : "D");
      job += "," + field() + ",C," + (pick(2) ? "A" : "D") + ")";
    }
    if (pick(3) == 0) {
      job += std::string(pick(2) ? " INCL(" : " OMIT(") + field() + ",C," + kOps[pick(6)] + ",\"" +
             text(1, kLiterals, 5) + "\")";
    }
    if (pick(5) == 0) job += " LIMI(" + std::to_string(pick(200)) + ")";
    if (pick(5) == 0) job += " ORIG(" + std::to_string(pick(150)) + ")";
    if (pick(4) == 0) {
      job += std::string(" ") + kDups[pick(4)] + "(" + field() + ")";
    } else if (sorted && pick(3) == 0) {
      job += " SUM(" + std::to_string(1 + pick(length - 1)) + ",2,NUM)";  // totals of groups
    }
    const bool addresses = pick(3) == 0;
    const std::string outrec = " OUTREC(1," + std::to_string(length);

    std::string bt_list, fix_list;
    std::vector<uint32_t> positions;  // of the records read, in the order read
    for (int f = 0; f < files; ++f) {
      std::vector<std::string> records(pick(3) == 0 ? pick(5) : pick(400));
      for (std::string& r : records) r = text(length, kAlphabet, 8);
      const std::string name = "r" + std::to_string(f);
      platform::RecordFileSpec spec;
      spec.record_length = static_cast<uint16_t>(length);
      spec.keys = {{0, static_cast<uint16_t>(key_pos[0]), static_cast<uint16_t>(key_len[0])},
                   {1, static_cast<uint16_t>(key_pos[1]), static_cast<uint16_t>(key_len[1])}};
      Build(name + ".dat", spec, records);
      // The FIX records end in two bytes that no numbered field of a FIX record takes in;
      // the FIX job leaves them out of its output.
      std::string fix;
      for (const auto& [record, position] :
           ReadOrder(records, key_pos[k], key_len[k], by_key, from, has_end ? &to : nullptr)) {
        fix += record + "\r\n";
        positions.push_back(position);
      }
      dir.Write(name + ".fix", fix);
      bt_list += name + ".dat ";
      fix_list += name + ".fix ";
    }

    const bool small = pick(2) == 0;
    TestMachine t(Config(small));
    const std::string bt_job = command + job + (addresses ? outrec + ",RBA,RRN)" : "");
    const std::string fix_job = "FILE(FIX," + std::to_string(length + 2) + ")" + job + outrec +
                                (addresses ? ",RRN,RRN)" : ")");
    SCOPED_TRACE("seed " + std::to_string(seed) + (small ? " small: " : ": ") + bt_job);
    const Result bt = Call(*t.machine, bt_list, "bt.out", bt_job);
    const Result fix = Call(*t.machine, fix_list, "fix.out", fix_job);
    ASSERT_EQ(fix.status, Status::kOk);
    EXPECT_EQ(bt.status, fix.status);
    EXPECT_EQ(bt.count, fix.count);
    std::string expected = dir.Read("fix.out");
    if (addresses) {
      // The FIX job wrote the record number where the run writes the record's position.
      const size_t width = length + 8;
      ASSERT_EQ(expected.size() % width, 0u);
      for (size_t at = length; at < expected.size(); at += width) {
        const uint32_t position = positions.at(Little32(expected, at) - 1);
        for (int i = 0; i < 4; ++i) expected[at + i] = static_cast<char>(position >> (8 * i));
      }
    }
    EXPECT_EQ(dir.Read("bt.out"), expected);
    EXPECT_EQ(t.machine->recman().OpenCount(), 0);
  }
}

class IndexedFileRunStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::RecordFileSpec spec;
    spec.record_length = 6;
    spec.keys = {{0, 1, 3}};
    Build("plain.dat", spec, Records(300));
    Build("damaged.dat", spec, Records(300));
    spec.owner = "sysop";
    Build("owned.dat", spec, Records(5));
    spec.owner = {};
    spec.variable = true;
    Build("lines.dat", spec, {"short", std::string(40, 'x'), "end"});
    dir_.Write("text.dat", "not a record file\r\n");
    ASSERT_EQ(recman_test::Exec("damaged.dat",
                                "UPDATE nglist_records SET record = X'3030' WHERE position = 200"),
              "");
    for (const std::string& name : Known()) before_.push_back(FileBytes(name));
  }
  static std::vector<std::string> Records(int n) {
    std::vector<std::string> records;
    for (int i = 0; i < n; ++i) {
      char text[8];
      std::snprintf(text, sizeof text, "%03d%03d", (i * 37) % 101, i % 1000);
      records.push_back(text);
    }
    return records;
  }
  static std::vector<std::string> Known() {
    return {"plain.dat", "owned.dat", "lines.dat", "text.dat", "damaged.dat"};
  }
  // The job failed with the status and left everything as it was.
  void ExpectFailure(TestMachine& t, const std::string& in, const std::string& command,
                     uint16_t status) {
    SCOPED_TRACE(in + ": " + command);
    EXPECT_EQ(Call(*t.machine, in, "out", command).status, status);
    EXPECT_EQ(OtherFiles(Known()), std::vector<std::string>{});
    for (size_t i = 0; i < Known().size(); ++i) EXPECT_EQ(FileBytes(Known()[i]), before_[i]);
    EXPECT_EQ(t.machine->recman().OpenCount(), 0);
  }

  TempDir dir_;
  std::vector<std::string> before_;
};

TEST_F(IndexedFileRunStatus, FailuresOfTheFilesAndTheirReading) {
  TestMachine t(Config(false));
  struct Case {
    const char* in;
    const char* command;
    uint16_t status;
  };
  const Case cases[] = {
      {"", "FILE(BT)", Status::kNoInputName},
      {"none.dat", "FILE(BT)", 630},
      {"plain.dat none.dat", "FILE(BT) S(1,3,C,A)", 630},
      {"text.dat", "FILE(BT)", 631},
      {"owned.dat", "FILE(BT)", 632},
      {"owned.dat", "FILE(BT,\"sysop2\")", 632},
      {"plain.dat", "FILE(BT,\"\",1000,1)", 633},
      {"damaged.dat", "FILE(BT)", 634},
      {"damaged.dat", "FILE(BT,\"\",1000,0)", 634},
      {"lines.dat", "FILE(BT,\"\",39)", 636},
  };
  for (const Case& c : cases) ExpectFailure(t, c.in, c.command, c.status);
  // The right owner, and a largest record length that holds the longest record.
  EXPECT_EQ(Call(*t.machine, "owned.dat", "out", "FILE(BT,\"sysop\")").count, 5u);
  EXPECT_EQ(Call(*t.machine, "lines.dat", "out2", "FILE(BT,\"\",40)").count, 3u);
  EXPECT_EQ(FileBytes("out2"), "short" + std::string(40, 'x') + "end");
}

TEST_F(IndexedFileRunStatus, BeforeVersion4EveryRecordHasTheFileLength) {
  platform::MachineConfig config = Config(false);
  config.recman.version_major = 3;
  TestMachine t(config);
  // The largest length of lines.dat is 40: shorter records are filled up with zero bytes.
  EXPECT_EQ(Call(*t.machine, "lines.dat", "out", "FILE(BT,\"\",40)").count, 3u);
  EXPECT_EQ(FileBytes("out"),
            "short" + std::string(35, '\0') + std::string(40, 'x') + "end" + std::string(37, '\0'));
  // With a largest length n of 10, the first record is 10 bytes; the second does not fit.
  EXPECT_EQ(Call(*t.machine, "lines.dat", "out2", "FILE(BT,\"\",10)").status, 636);
  EXPECT_EQ(Call(*t.machine, "plain.dat", "out3", "FILE(BT) LIMI(2)").count, 2u);
  EXPECT_EQ(FileBytes("out3"), Records(2)[0] + Records(2)[1]);
}

TEST_F(IndexedFileRunStatus, SwitchedOffBeforeAnythingIsRead) {
  platform::MachineConfig config = Config(false);
  config.recman.loaded = false;
  TestMachine t(config);
  // 620 even for a file that is not there: nothing is looked at.
  ExpectFailure(t, "none.dat", "FILE(BT)", Status::kRecordManagerMissing);
  ExpectFailure(t, "plain.dat", "FILE(BT) S(1,3,C,A)", Status::kRecordManagerMissing);
}

TEST_F(IndexedFileRunStatus, EveryOperationOfTheManagerMadeToFail) {
  struct Case {
    const char* faults;  // the reads fail past their first call
    const char* command;
  };
  const Case cases[] = {
      {"rmversion:1:35", "FILE(BT)"},
      {"rmopen:1:35", "FILE(BT)"},
      {"rmstat:1:35", "FILE(BT)"},
      {"rmstep:2:35", "FILE(BT)"},
      {"rmgetge:1:35", "FILE(BT,\"\",1000,0)"},
      {"rmgetnext:2:35", "FILE(BT,\"\",1000,0)"},
      {"rmgetpos:2:35", "FILE(BT) OUTREC(1,6,RBA)"},
      {"rmclose:1:35", "FILE(BT)"},
      {"rmstep:7:0", "FILE(BT)"},  // no error given: the host's failure
  };
  for (const Case& c : cases) {
    platform::MachineConfig config = Config(false);
    config.faults = c.faults;
    TestMachine t(config);
    const bool host = std::string(c.faults).ends_with(":0");
    ExpectFailure(t, "plain.dat", c.command, host ? 641 : 635);
  }
}

TEST_F(IndexedFileRunStatus, TheTerminateKeyClosesTheFile) {
  TestMachine t(Config(false));
  t.console->QueueKeys("\x1b");
  ExpectFailure(t, "plain.dat", "FILE(BT) S(1,3,C,A) TERM", Status::kOperatorBreak);
}

TEST_F(IndexedFileRunStatus, ShowsBtReadEvery128Records) {
  TestMachine t(Config(false));
  EXPECT_EQ(Call(*t.machine, "plain.dat", "out", "FILE(BT) VERB").count, 300u);
  const std::string& shown = t.console->output;
  for (const char* count : {"BT READ... 0 ", "BT READ... 128 ", "BT READ... 256 "}) {
    EXPECT_NE(shown.find(count), std::string::npos) << count << " in " << shown;
  }
  EXPECT_EQ(shown.find("BT READ... 1 "), std::string::npos) << shown;
  EXPECT_EQ(shown.find("BT READ... 384"), std::string::npos) << shown;
}

TEST_F(IndexedFileRunStatus, AFailedCloseOfTheOutputIs231) {
  platform::MachineConfig config = Config(false);
  // The output's close is the last close of the DOS services in the call.
  config.faults_log = "calls.log";
  {
    TestMachine logged(config);  // the log is complete when its machine is gone
    ASSERT_EQ(Call(*logged.machine, "plain.dat", "out", "FILE(BT)").status, Status::kOk);
  }
  const std::string log = FileBytes("calls.log");
  int closes = 0;
  for (size_t at = log.find("close"); at != std::string::npos; at = log.find("close", at + 1)) {
    if (at == 0 || log[at - 1] == '\n') ++closes;
  }
  std::filesystem::remove("calls.log");
  std::filesystem::remove("out");
  ASSERT_GT(closes, 0);
  config.faults_log.clear();
  config.faults = "close:" + std::to_string(closes) + ":5";
  TestMachine t(config);
  EXPECT_EQ(Call(*t.machine, "plain.dat", "out", "FILE(BT)").status, Status::kMergeOutputClose);
  EXPECT_EQ(t.machine->recman().OpenCount(), 0);
}

}  // namespace
