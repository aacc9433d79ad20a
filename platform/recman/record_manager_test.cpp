// The record manager on files made by the writer: physical and key order (against an
// independent sort), the order of operations, owners, several open files, a short data
// buffer, the manager switched off, the fault plan, the settings from the environment, and
// another program writing the file being read.
// Every test that reads a file checks that its bytes are unchanged afterwards.
#include "platform/recman/record_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/recman/recman_test_support.h"
#include "tests/support/temp_dir.h"

namespace recman_test {
namespace {

using platform::HashCost;
using platform::RecordFileSpec;
using platform::RecordKey;
using platform::RecordKeySpec;

// Fixed records of 10 bytes: key 0 is bytes 1-4 (with duplicates and bytes above 0x7F), key 3
// is bytes 6-8. Physical order is neither key's order.
const std::vector<std::string> kFixed = {
    "beta-x9zz1",
    "alfa-m4aa2",
    "\xE9t\xE9"
    "a-c1bb3",
    "beta-a0cc4",
    "alfa-z2dd5",
    "gamm-m4ee6",
    "ALFA-b7ff7",
    "beta-m4gg8",
};

RecordFileSpec FixedSpec() {
  RecordFileSpec spec;
  spec.record_length = 10;
  spec.keys = {{0, 1, 4}, {3, 6, 3}};
  return spec;
}

class RecordManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { Build("fixed.dat", FixedSpec(), kFixed); }
  // Every file read is unchanged at the end.
  void TearDown() override {
    for (const auto& [name, bytes] : before_) EXPECT_EQ(FileBytes(name), bytes) << name;
  }
  RecordHandle OpenFile(const std::string& name, const std::string& owner = "") {
    if (!before_.count(name)) before_[name] = FileBytes(name);
    RecordHandle handle = 0;
    EXPECT_EQ(rm_.Open(name, owner, platform::kOpenReadOnly, &handle), RecordStatus::kOk);
    return handle;
  }

  testing_support::TempDir dir_;
  platform::FaultPlan faults_;
  RecordManager rm_{TestConfig(), &faults_};
  std::map<std::string, std::string> before_;
};

TEST_F(RecordManagerTest, StatDescribesTheFile) {
  const RecordHandle handle = OpenFile("FIXED.DAT");  // a DOS name, in any letter case
  platform::RecordFileStat stat;
  ASSERT_EQ(rm_.Stat(handle, &stat), RecordStatus::kOk);
  EXPECT_EQ(stat.record_length, 10);
  EXPECT_FALSE(stat.variable);
  ASSERT_EQ(stat.keys.size(), 2u);
  EXPECT_EQ(stat.keys[1].number, 3);
  EXPECT_EQ(stat.keys[1].position, 6);
  EXPECT_EQ(stat.keys[1].length, 3);
  EXPECT_EQ(rm_.Close(handle), RecordStatus::kOk);
  EXPECT_EQ(rm_.OpenCount(), 0);
}

TEST_F(RecordManagerTest, StepNextReadsInPhysicalOrderThenEndOfFile) {
  const RecordHandle handle = OpenFile("fixed.dat");
  const Reading reading = ReadPhysical(rm_, handle);
  EXPECT_EQ(reading.status, RecordStatus::kEndOfFile);
  ExpectReads(reading.reads, Physical(kFixed), false);
  // At the end the reading stays at the end, and the last record is still the current one.
  std::vector<uint8_t> data(10);
  uint32_t length = 0, position = 0;
  EXPECT_EQ(rm_.StepNext(handle, data, &length), RecordStatus::kEndOfFile);
  EXPECT_EQ(rm_.GetPosition(handle, &position), RecordStatus::kOk);
  EXPECT_EQ(position, kFixed.size());
  EXPECT_EQ(rm_.Close(handle), RecordStatus::kOk);
}

TEST_F(RecordManagerTest, KeyOrderFromAStartingValue) {
  struct Case {
    uint8_t key_number;
    std::string from;
  };
  const Case cases[] = {
      {0, ""},       // every record
      {0, "beta"},   // an existing key held by three records: physical order
      {0, "b"},      // shorter than the key: the first key that begins with it
      {0, "alfa-"},  // longer than the key: past every "alfa"
      {0, "\x80"},   // above ASCII: only the byte above 0x7F
      {0, "\xFF"},   // above every key: nothing
      {0, "ALFB"},   // between two keys
      {3, "m4a"},    // the other key
      {3, "m4"},     // a prefix shared by four records
  };
  // The same orders from a file whose keys have no index (as one made by hand may have): the
  // records are then sorted at each seek.
  Build("plain.dat", FixedSpec(), kFixed);
  ASSERT_EQ(Exec("plain.dat", "DROP INDEX nglist_key_0; DROP INDEX nglist_key_3"), "");
  for (const std::string name : {"fixed.dat", "plain.dat"}) {
    const RecordHandle handle = OpenFile(name);
    for (const Case& c : cases) {
      SCOPED_TRACE(name + ": key " + std::to_string(c.key_number) + " from \"" + c.from + "\"");
      const RecordKeySpec spec = c.key_number == 0 ? FixedSpec().keys[0] : FixedSpec().keys[1];
      const Reading reading = ReadByKey(rm_, handle, c.key_number, c.from);
      EXPECT_EQ(reading.status, RecordStatus::kEndOfFile);
      ExpectReads(reading.reads, ExpectedByKey(kFixed, spec.position, spec.length, c.from), true);
    }
    EXPECT_EQ(rm_.Close(handle), RecordStatus::kOk);
  }
}

TEST_F(RecordManagerTest, VariableRecordsKeyedPastTheirEnd) {
  // Key 0 is bytes 3-6; "ab" has no key bytes, "abcd" only two: they sort first.
  const std::vector<std::string> records = {"xxzz", "ab", "abcd", "qqcdef", "ppcde", "zzcdefgh"};
  RecordFileSpec spec;
  spec.variable = true;
  spec.keys = {{0, 3, 4}};
  Build("lines.dat", spec, records);
  const RecordHandle handle = OpenFile("lines.dat");
  platform::RecordFileStat stat;
  ASSERT_EQ(rm_.Stat(handle, &stat), RecordStatus::kOk);
  EXPECT_TRUE(stat.variable);
  EXPECT_EQ(stat.record_length, 8);  // the largest record
  ExpectReads(ReadPhysical(rm_, handle).reads, Physical(records), false);
  for (const std::string from : {"", "cd", "cdef", "cdeg"}) {
    SCOPED_TRACE(from);
    ExpectReads(ReadByKey(rm_, handle, 0, from).reads, ExpectedByKey(records, 3, 4, from), true);
  }
  EXPECT_EQ(rm_.Close(handle), RecordStatus::kOk);
}

TEST_F(RecordManagerTest, OrderOfOperations) {
  const RecordHandle handle = OpenFile("fixed.dat");
  std::vector<uint8_t> data(10);
  uint32_t length = 0, position = 0;
  RecordKey key;
  // Nothing read yet: no position, no key path.
  EXPECT_EQ(rm_.GetPosition(handle, &position), RecordStatus::kOutOfOrder);
  EXPECT_EQ(rm_.GetNext(handle, 0, data, &length, &key), RecordStatus::kOutOfOrder);
  // A key read, then a step: the step goes on after the current record in physical order.
  ASSERT_EQ(rm_.GetGreaterOrEqual(handle, 0, Bytes("beta"), data, &length, &key),
            RecordStatus::kOk);
  ASSERT_EQ(rm_.GetPosition(handle, &position), RecordStatus::kOk);
  EXPECT_EQ(position, 1u);
  EXPECT_EQ(rm_.GetNext(handle, 3, data, &length, &key), RecordStatus::kOutOfOrder);
  ASSERT_EQ(rm_.StepNext(handle, data, &length), RecordStatus::kOk);
  EXPECT_EQ(std::string(data.begin(), data.end()), kFixed[1]);
  // The step ended the key path.
  EXPECT_EQ(rm_.GetNext(handle, 0, data, &length, &key), RecordStatus::kOutOfOrder);
  // A key read that finds nothing ends there and stays there; the current record stays.
  EXPECT_EQ(rm_.GetGreaterOrEqual(handle, 3, Bytes("zzz"), data, &length, &key),
            RecordStatus::kEndOfFile);
  EXPECT_EQ(rm_.GetNext(handle, 3, data, &length, &key), RecordStatus::kEndOfFile);
  ASSERT_EQ(rm_.GetPosition(handle, &position), RecordStatus::kOk);
  EXPECT_EQ(position, 2u);
  // Unknown keys and values too long for a key.
  EXPECT_EQ(rm_.GetGreaterOrEqual(handle, 1, Bytes(""), data, &length, &key),
            RecordStatus::kUnknownKey);
  EXPECT_EQ(rm_.GetGreaterOrEqual(handle, 0, Bytes(std::string(256, 'a')), data, &length, &key),
            RecordStatus::kBadArgument);
  EXPECT_EQ(rm_.Close(handle), RecordStatus::kOk);
  // A closed handle is no handle.
  EXPECT_EQ(rm_.StepNext(handle, data, &length), RecordStatus::kBadHandle);
  EXPECT_EQ(rm_.Close(handle), RecordStatus::kBadHandle);
  EXPECT_EQ(rm_.GetPosition(0, &position), RecordStatus::kBadHandle);
}

TEST_F(RecordManagerTest, ShortDataBufferGivesItsStatusAndTheOrderGoesOn) {
  const RecordHandle handle = OpenFile("fixed.dat");
  std::vector<uint8_t> small(9, '#');
  uint32_t length = 0, position = 0;
  EXPECT_EQ(rm_.StepNext(handle, small, &length), RecordStatus::kBufferShort);
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(std::string(small.begin(), small.end()), std::string(9, '#'));  // nothing copied
  ASSERT_EQ(rm_.GetPosition(handle, &position), RecordStatus::kOk);
  EXPECT_EQ(position, 1u);
  const Reading rest = ReadPhysical(rm_, handle);
  ASSERT_EQ(rest.reads.size(), kFixed.size() - 1);
  EXPECT_EQ(rest.reads[0].record, kFixed[1]);
  EXPECT_EQ(rm_.Close(handle), RecordStatus::kOk);
}

TEST_F(RecordManagerTest, SeveralFilesOpenAtOnce) {
  const std::vector<std::string> other = {"0001", "0002"};
  RecordFileSpec spec;
  spec.record_length = 4;
  Build("other.dat", spec, other);
  const RecordHandle a = OpenFile("fixed.dat");
  const RecordHandle b = OpenFile("other.dat");
  const RecordHandle c = OpenFile("fixed.dat");
  ASSERT_NE(a, b);
  ASSERT_NE(a, c);
  std::vector<uint8_t> data(10);
  uint32_t length = 0;
  // Interleaved reads keep their own places.
  ASSERT_EQ(rm_.StepNext(a, data, &length), RecordStatus::kOk);
  ASSERT_EQ(rm_.StepNext(b, data, &length), RecordStatus::kOk);
  EXPECT_EQ(std::string(data.begin(), data.begin() + length), "0001");
  ASSERT_EQ(rm_.StepNext(a, data, &length), RecordStatus::kOk);
  EXPECT_EQ(std::string(data.begin(), data.begin() + length), kFixed[1]);
  EXPECT_EQ(rm_.Close(b), RecordStatus::kOk);
  EXPECT_EQ(ReadPhysical(rm_, c).reads.size(), kFixed.size());
  EXPECT_EQ(ReadPhysical(rm_, a).reads.size(), kFixed.size() - 2);
  // The freed handle is given again; past the limit no file is opened.
  EXPECT_EQ(OpenFile("other.dat"), b);
  while (rm_.OpenCount() < platform::kMaxOpenRecordFiles) OpenFile("other.dat");
  RecordHandle more = 0;
  EXPECT_EQ(rm_.Open("other.dat", "", platform::kOpenReadOnly, &more), RecordStatus::kTooManyFiles);
}

TEST_F(RecordManagerTest, OwnerName) {
  RecordFileSpec spec = FixedSpec();
  spec.owner = "Sysop7";
  Build("owned.dat", spec, kFixed);
  const std::string bytes = FileBytes("owned.dat");
  EXPECT_EQ(bytes.find("Sysop7"), std::string::npos) << "the owner name is stored in the clear";
  EXPECT_NE(bytes.find("$argon2id$"), std::string::npos);

  struct Case {
    std::string file;
    std::string owner;
    uint16_t status;
  };
  const Case cases[] = {
      {"owned.dat", "Sysop7", RecordStatus::kOk},
      {"owned.dat", "sysop7", RecordStatus::kWrongOwner},  // the name is not folded
      {"owned.dat", "Sysop", RecordStatus::kWrongOwner},
      {"owned.dat", "", RecordStatus::kWrongOwner},
      {"owned.dat", "Sysop7xyz", RecordStatus::kBadArgument},  // longer than any owner name
      {"fixed.dat", "anyone", RecordStatus::kOk},              // a file without owner
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " with \"" + c.owner + "\"");
    RecordHandle handle = 0;
    EXPECT_EQ(rm_.Open(c.file, c.owner, platform::kOpenReadOnly, &handle), c.status);
    if (c.status == RecordStatus::kOk) {
      EXPECT_EQ(ReadPhysical(rm_, handle).reads.size(), kFixed.size());
      EXPECT_EQ(rm_.Close(handle), RecordStatus::kOk);
    }
    EXPECT_EQ(rm_.OpenCount(), 0);
  }
  EXPECT_EQ(FileBytes("owned.dat"), bytes);
}

TEST_F(RecordManagerTest, OpenRefusesOtherModesAndMissingFiles) {
  std::filesystem::create_directory("adir");
  struct Case {
    std::string name;
    int8_t mode;
    uint16_t status;
  };
  const Case cases[] = {
      {"fixed.dat", 0, RecordStatus::kBadArgument},  // a mode that could write
      {"fixed.dat", -1, RecordStatus::kBadArgument},
      {"none.dat", platform::kOpenReadOnly, RecordStatus::kFileMissing},
      {"nodir\\fixed.dat", platform::kOpenReadOnly, RecordStatus::kFileMissing},
      {"", platform::kOpenReadOnly, RecordStatus::kFileMissing},
      {"adir", platform::kOpenReadOnly, RecordStatus::kFileMissing},
      {"/dev/null", platform::kOpenReadOnly, RecordStatus::kNotOurs},  // not a regular file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordHandle handle = 0;
    EXPECT_EQ(rm_.Open(c.name, "", c.mode, &handle), c.status);
  }
  EXPECT_EQ(rm_.OpenCount(), 0);
}

// Each operation with the handle of an open file (or for Open, a good name).
struct OperationCase {
  platform::RecordOp op;
  const char* service;
};
const OperationCase kOperations[] = {
    {platform::RecordOp::kVersion, "rmversion"},
    {platform::RecordOp::kOpen, "rmopen"},
    {platform::RecordOp::kStat, "rmstat"},
    {platform::RecordOp::kStepNext, "rmstep"},
    {platform::RecordOp::kGetGreaterOrEqual, "rmgetge"},
    {platform::RecordOp::kGetNext, "rmgetnext"},
    {platform::RecordOp::kGetPosition, "rmgetpos"},
    {platform::RecordOp::kClose, "rmclose"},
};

uint16_t Call(RecordManager& rm, platform::RecordOp op, RecordHandle handle) {
  std::vector<uint8_t> data(100);
  uint32_t length = 0, position = 0;
  RecordKey key;
  platform::RecordFileStat stat;
  platform::RecordVersion version;
  RecordHandle opened = 0;
  switch (op) {
    case platform::RecordOp::kVersion:
      return rm.Version(&version);
    case platform::RecordOp::kOpen: {
      const uint16_t status = rm.Open("fixed.dat", "", platform::kOpenReadOnly, &opened);
      if (status == RecordStatus::kOk) {
        EXPECT_EQ(rm.Close(opened), RecordStatus::kOk);
      }
      return status;
    }
    case platform::RecordOp::kStat:
      return rm.Stat(handle, &stat);
    case platform::RecordOp::kStepNext:
      return rm.StepNext(handle, data, &length);
    case platform::RecordOp::kGetGreaterOrEqual:
      return rm.GetGreaterOrEqual(handle, 0, Bytes("a"), data, &length, &key);
    case platform::RecordOp::kGetNext:
      return rm.GetNext(handle, 0, data, &length, &key);
    case platform::RecordOp::kGetPosition:
      return rm.GetPosition(handle, &position);
    case platform::RecordOp::kClose:
      return rm.Close(handle);
  }
  return 0xFFFF;
}

TEST_F(RecordManagerTest, FaultPlanFailsTheNthCallOfEachOperation) {
  for (const OperationCase& c : kOperations) {
    SCOPED_TRACE(c.service);
    EXPECT_STREQ(platform::RecordOpService(c.op), c.service);
    if (c.op == platform::RecordOp::kOpen || c.op == platform::RecordOp::kClose) continue;
    faults_.Clear();
    ASSERT_TRUE(faults_.Parse(std::string(c.service) + ":2:77," + c.service + ":3:0"));
    const RecordHandle handle = OpenFile("fixed.dat");
    // A key read first (it finds the first record), so that get next and get position have
    // their place and every read after it finds a record.
    std::vector<uint8_t> data(10);
    uint32_t length = 0;
    RecordKey key;
    if (c.op != platform::RecordOp::kGetGreaterOrEqual) {
      ASSERT_EQ(rm_.GetGreaterOrEqual(handle, 0, Bytes("beta"), data, &length, &key),
                RecordStatus::kOk);
    }
    EXPECT_EQ(Call(rm_, c.op, handle), RecordStatus::kOk);
    EXPECT_EQ(Call(rm_, c.op, handle), 77);
    EXPECT_EQ(Call(rm_, c.op, handle), RecordStatus::kHostFailure);  // a planned error of 0
    EXPECT_EQ(Call(rm_, c.op, handle), RecordStatus::kOk);
    EXPECT_EQ(rm_.Close(handle), RecordStatus::kOk);
  }
}

TEST_F(RecordManagerTest, FaultedOpenOpensNothingAndFaultedCloseStillCloses) {
  ASSERT_TRUE(faults_.Parse("rmopen:1:30,rmclose:1:35"));
  RecordHandle handle = 0;
  EXPECT_EQ(rm_.Open("fixed.dat", "", platform::kOpenReadOnly, &handle), 30);
  EXPECT_EQ(rm_.OpenCount(), 0);
  handle = OpenFile("fixed.dat");
  EXPECT_EQ(rm_.Close(handle), 35);
  EXPECT_EQ(rm_.OpenCount(), 0);
  EXPECT_EQ(rm_.Close(handle), RecordStatus::kBadHandle);
}

TEST_F(RecordManagerTest, FaultedReadLeavesThePlaceUnchanged) {
  const RecordHandle handle = OpenFile("fixed.dat");
  ASSERT_TRUE(faults_.Parse("rmstep:2:30"));
  std::vector<uint8_t> data(10);
  uint32_t length = 0;
  ASSERT_EQ(rm_.StepNext(handle, data, &length), RecordStatus::kOk);
  ASSERT_EQ(rm_.StepNext(handle, data, &length), 30);
  const Reading rest = ReadPhysical(rm_, handle);
  ASSERT_FALSE(rest.reads.empty());
  EXPECT_EQ(rest.reads[0].record, kFixed[1]);
  EXPECT_EQ(rm_.Close(handle), RecordStatus::kOk);
}

TEST_F(RecordManagerTest, SwitchedOffAnswersNotLoadedToEverything) {
  const RecordHandle handle = OpenFile("fixed.dat");
  rm_.config().loaded = false;
  EXPECT_FALSE(rm_.Loaded());
  ASSERT_TRUE(faults_.Parse("rmopen:1+:77,rmclose:1+:77"));  // never reached when off
  for (const OperationCase& c : kOperations) {
    SCOPED_TRACE(c.service);
    EXPECT_EQ(Call(rm_, c.op, handle), RecordStatus::kNotLoaded);
  }
  rm_.config().loaded = true;
  EXPECT_EQ(rm_.OpenCount(), 1);
  faults_.Clear();
  EXPECT_EQ(rm_.Close(handle), RecordStatus::kOk);
}

TEST_F(RecordManagerTest, VersionIsTheConfiguredOne) {
  rm_.config().version_major = 3;
  rm_.config().version_minor = 15;
  platform::RecordVersion version;
  ASSERT_EQ(rm_.Version(&version), RecordStatus::kOk);
  EXPECT_EQ(version.major, 3);
  EXPECT_EQ(version.minor, 15);
}

TEST(RecordManagerSettings, FromTheEnvironment) {
  struct Case {
    const char* recman;
    const char* cost;
    bool accepted;
    bool loaded;
    HashCost hash_cost;
  };
  const Case cases[] = {
      {nullptr, nullptr, true, true, HashCost::kInteractive},
      {"off", "min", true, false, HashCost::kMin},
      {"on", "moderate", true, true, HashCost::kModerate},
      {"", "sensitive", true, true, HashCost::kSensitive},
      {"OFF", nullptr, false, true, HashCost::kInteractive},
      {"0", nullptr, false, true, HashCost::kInteractive},
      {nullptr, "low", false, true, HashCost::kInteractive},
      {nullptr, "Min", false, true, HashCost::kInteractive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.recman ? c.recman : "(unset)") + " " + (c.cost ? c.cost : ""));
    for (auto [name, value] :
         {std::pair{"NGLIST_RECMAN", c.recman}, std::pair{"NGLIST_RECMAN_HASH_COST", c.cost}}) {
      if (value == nullptr) {
        unsetenv(name);
      } else {
        setenv(name, value, 1);
      }
    }
    platform::MachineConfig config;
    std::string error;
    EXPECT_EQ(config.FromEnvironment(&error), c.accepted) << error;
    if (c.accepted) {
      EXPECT_EQ(config.recman.loaded, c.loaded);
      EXPECT_EQ(config.recman.hash_cost, c.hash_cost);
    } else {
      EXPECT_NE(error.find("NGLIST_RECMAN"), std::string::npos) << error;
    }
  }
  unsetenv("NGLIST_RECMAN");
  unsetenv("NGLIST_RECMAN_HASH_COST");
}

TEST(RecordManagerSettings, TheMachineSwitchesItsManagerOff) {
  testing_support::TempDir dir;
  platform::MachineConfig config;
  config.recman.loaded = false;
  platform::Machine machine(config, std::make_unique<platform::MemoryConsole>());
  RecordHandle handle = 0;
  EXPECT_FALSE(machine.recman().Loaded());
  EXPECT_EQ(machine.recman().Open("x.dat", "", platform::kOpenReadOnly, &handle),
            RecordStatus::kNotLoaded);
}

}  // namespace
}  // namespace recman_test

namespace recman_test {
namespace {

// Another program writing the file the manager reads: a change not yet committed is not seen,
// its commit waits until the reader closes (and then shows in the next open), and a file whose
// writer holds it exclusively is refused with kLocked, never half read.
TEST(RecordManagerBesideAWriter, ReadsTheFileAsItWasOrRefusesIt) {
  testing_support::TempDir dir;
  Build("w.dat", FixedSpec(), kFixed);
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open("w.dat", &writer), SQLITE_OK);
  auto exec = [&](const char* sql) { return sqlite3_exec(writer, sql, nullptr, nullptr, nullptr); };
  RecordManager rm(TestConfig(), nullptr);
  RecordHandle handle = 0;
  const char* kChange =
      "UPDATE nglist_records SET record = CAST('zzzz-zzzz0' AS BLOB) WHERE position = 1; "
      "INSERT INTO nglist_records(record) VALUES (CAST('omeg-a1hh9' AS BLOB))";
  std::vector<std::string> changed = kFixed;
  changed[0] = "zzzz-zzzz0";
  changed.push_back("omeg-a1hh9");

  ASSERT_EQ(exec("BEGIN IMMEDIATE"), SQLITE_OK);
  ASSERT_EQ(exec(kChange), SQLITE_OK);
  ASSERT_EQ(rm.Open("w.dat", "", platform::kOpenReadOnly, &handle), RecordStatus::kOk);
  // Half the file read, the writer's commit must wait for the reader.
  std::vector<uint8_t> data(10);
  uint32_t length = 0;
  ASSERT_EQ(rm.StepNext(handle, data, &length), RecordStatus::kOk);
  EXPECT_EQ(exec("COMMIT"), SQLITE_BUSY);
  const Reading rest = ReadPhysical(rm, handle);
  EXPECT_EQ(rest.status, RecordStatus::kEndOfFile);
  ASSERT_EQ(rest.reads.size(), kFixed.size() - 1);
  for (size_t i = 0; i < rest.reads.size(); ++i) EXPECT_EQ(rest.reads[i].record, kFixed[i + 1]);
  EXPECT_EQ(std::string(data.begin(), data.end()), kFixed[0]);
  EXPECT_EQ(rm.Close(handle), RecordStatus::kOk);

  ASSERT_EQ(exec("COMMIT"), SQLITE_OK);
  ASSERT_EQ(rm.Open("w.dat", "", platform::kOpenReadOnly, &handle), RecordStatus::kOk);
  ExpectReads(ReadPhysical(rm, handle).reads, Physical(changed), false);
  ExpectReads(ReadByKey(rm, handle, 0, "").reads, ExpectedByKey(changed, 1, 4, ""), true);
  EXPECT_EQ(rm.Close(handle), RecordStatus::kOk);

  // A writer in the middle of its commit holds the file exclusively.
  ASSERT_EQ(exec("BEGIN EXCLUSIVE"), SQLITE_OK);
  ASSERT_EQ(exec("DELETE FROM nglist_records WHERE position > 2"), SQLITE_OK);
  EXPECT_EQ(rm.Open("w.dat", "", platform::kOpenReadOnly, &handle), RecordStatus::kLocked);
  EXPECT_EQ(rm.OpenCount(), 0);
  ASSERT_EQ(exec("ROLLBACK"), SQLITE_OK);
  sqlite3_close(writer);
  ASSERT_EQ(rm.Open("w.dat", "", platform::kOpenReadOnly, &handle), RecordStatus::kOk);
  ExpectReads(ReadPhysical(rm, handle).reads, Physical(changed), false);
  EXPECT_EQ(rm.Close(handle), RecordStatus::kOk);
}

}  // namespace
}  // namespace recman_test
