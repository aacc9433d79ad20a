// Foreign and damaged files: what is no record file at all is "not ours", a record file whose
// parts disagree with its description is "damaged", found at open or at the record where the
// damage lies, and no read hands out a record out of its place. Files are never changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/recman/recman_test_support.h"
#include "tests/support/temp_dir.h"

namespace recman_test {
namespace {

using platform::RecordFileSpec;

// 600 records of 6 bytes, key 0 on bytes 1-3 (with duplicates), in an order that is not the
// key's, so that the file has several pages.
std::vector<std::string> Records() {
  std::vector<std::string> records;
  for (int i = 0; i < 600; ++i) {
    char text[8];
    std::snprintf(text, sizeof text, "%03d%03d", (i * 37) % 250, i % 1000);
    records.push_back(text);
  }
  return records;
}

RecordFileSpec Spec(bool variable = false) {
  RecordFileSpec spec;
  spec.record_length = 6;
  spec.variable = variable;
  spec.keys = {{0, 1, 3}};
  return spec;
}

class RecordFileDamageTest : public ::testing::Test {
 protected:
  // A copy of a good file, changed by the SQL (of a connection of the test's own).
  std::string Damaged(const std::string& sql, bool variable = false) {
    const std::string name = "case" + std::to_string(++cases_) + ".dat";
    Build(name, Spec(variable), Records());
    EXPECT_EQ(Exec(name, sql), "") << sql;
    return name;
  }
  uint16_t OpenStatus(const std::string& name, RecordHandle* handle) {
    const std::string before = FileBytes(name);
    *handle = 0;
    const uint16_t status = rm_.Open(name, "", platform::kOpenReadOnly, handle);
    EXPECT_EQ(FileBytes(name), before) << name;
    return status;
  }

  testing_support::TempDir dir_;
  RecordManager rm_{TestConfig(), nullptr};
  int cases_ = 0;
};

TEST_F(RecordFileDamageTest, OpenTellsForeignFilesFromDamagedOnes) {
  struct Case {
    const char* what;
    std::string sql;
    uint16_t status;
  };
  const std::string too_dear =
      "$argon2id$v=19$m=4194304,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA$"
      "aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaGhhc2g";
  const Case cases[] = {
      {"a view of the records",
       "DROP TABLE nglist_records; CREATE VIEW nglist_records AS "
       "SELECT 1 AS position, X'303030303030' AS record",
       RecordStatus::kNotOurs},
      {"a third column", "ALTER TABLE nglist_records ADD COLUMN rowid", RecordStatus::kNotOurs},
      {"no key table", "DROP TABLE nglist_keys", RecordStatus::kNotOurs},
      {"another magic", "UPDATE nglist_file SET magic = 'other file'", RecordStatus::kNotOurs},
      {"a later version", "UPDATE nglist_file SET version = 2", RecordStatus::kNotOurs},
      {"a version as text", "UPDATE nglist_file SET version = 'v1'", RecordStatus::kDamaged},
      {"two descriptions", "INSERT INTO nglist_file SELECT * FROM nglist_file",
       RecordStatus::kDamaged},
      {"no description", "DELETE FROM nglist_file", RecordStatus::kDamaged},
      {"record length 0", "UPDATE nglist_file SET record_length = 0", RecordStatus::kDamaged},
      {"record length 65536", "UPDATE nglist_file SET record_length = 65536",
       RecordStatus::kDamaged},
      {"a variable flag of 2", "UPDATE nglist_file SET variable = 2", RecordStatus::kDamaged},
      {"an empty owner hash", "UPDATE nglist_file SET owner_hash = ''", RecordStatus::kDamaged},
      {"an owner hash that is no hash",
       "UPDATE nglist_file SET owner_hash = '$argon2id$v=19$m=8,t=1,p=1$!!$!!'",
       RecordStatus::kDamaged},
      {"an owner hash dearer than any we make",
       "UPDATE nglist_file SET owner_hash = '" + too_dear + "'", RecordStatus::kDamaged},
      {"an owner hash as a BLOB", "UPDATE nglist_file SET owner_hash = X'24'",
       RecordStatus::kDamaged},
      {"a key past the record", "UPDATE nglist_keys SET length = 7", RecordStatus::kDamaged},
      {"a key number above 255", "UPDATE nglist_keys SET key_number = 256", RecordStatus::kDamaged},
      {"a key position as text", "UPDATE nglist_keys SET position = 'first'",
       RecordStatus::kDamaged},
      {"nine keys",
       "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 8) "
       "INSERT INTO nglist_keys SELECT k, 1, 1 FROM n",
       RecordStatus::kDamaged},
      {"a record at position 0", "INSERT INTO nglist_records VALUES (0, X'303030303030')",
       RecordStatus::kDamaged},
      {"a record past 4-byte positions",
       "INSERT INTO nglist_records VALUES (4294967296, X'303030303030')", RecordStatus::kDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordHandle handle = 0;
    EXPECT_EQ(OpenStatus(Damaged(c.sql), &handle), c.status);
    EXPECT_EQ(rm_.OpenCount(), 0);
  }
}

TEST_F(RecordFileDamageTest, FilesThatAreNoRecordFiles) {
  Build("good.dat", Spec(), Records());
  const std::string good = FileBytes("good.dat");
  const size_t page = 4096;
  ASSERT_GT(good.size(), 4 * page);
  // The page type byte of the records' root page overwritten.
  std::string broken_page = good;
  const std::string root_sql = "SELECT rootpage FROM sqlite_schema WHERE name = 'nglist_records'";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open("good.dat", &db), SQLITE_OK);
  sqlite3_stmt* query = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, root_sql.c_str(), -1, &query, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
  const int root = sqlite3_column_int(query, 0);
  sqlite3_finalize(query);
  sqlite3_close(db);
  broken_page[(root - 1) * page] = '\x00';

  struct Case {
    const char* what;
    std::string bytes;
    uint16_t status;
  };
  const Case cases[] = {
      {"a text file", "control 0000000000 0000000001 n\n", RecordStatus::kNotOurs},
      {"an empty file", "", RecordStatus::kNotOurs},
      {"cut inside the header", good.substr(0, 60), RecordStatus::kDamaged},
      {"cut after the first page", good.substr(0, page), RecordStatus::kDamaged},
      {"cut by one page", good.substr(0, good.size() - page), RecordStatus::kDamaged},
      {"cut inside the last page", good.substr(0, good.size() - 100), RecordStatus::kDamaged},
      {"a broken page", broken_page, RecordStatus::kDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "bytes" + std::to_string(++cases_) + ".dat";
    dir_.Write(name, c.bytes);
    RecordHandle handle = 0;
    EXPECT_EQ(OpenStatus(name, &handle), c.status);
  }
  // Another program's database.
  ASSERT_EQ(Exec("other.db", "CREATE TABLE groups(name TEXT, conference INTEGER)"), "");
  RecordHandle handle = 0;
  EXPECT_EQ(OpenStatus("other.db", &handle), RecordStatus::kNotOurs);
  EXPECT_EQ(rm_.OpenCount(), 0);
}

TEST_F(RecordFileDamageTest, ReadsStopAtTheDamagedRecord) {
  struct Case {
    const char* what;
    std::string sql;
    bool variable;
    size_t good_in_physical_order;  // records read before the damage
    bool key_reads_fail;            // a read in key order from the start fails
  };
  const Case cases[] = {
      {"a short record", "UPDATE nglist_records SET record = X'3030' WHERE position = 5", false, 4,
       true},
      {"a record stored as text", "UPDATE nglist_records SET record = '000000' WHERE position = 5",
       false, 4, true},
      {"an empty record", "UPDATE nglist_records SET record = X'' WHERE position = 5", true, 4,
       true},
      {"a record above the largest length",
       "UPDATE nglist_records SET record = X'30303030303030' WHERE position = 5", true, 4, true},
      {"a record as a number", "UPDATE nglist_records SET record = 123456 WHERE position = 600",
       false, 599, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = Damaged(c.sql, c.variable);
    const std::string before = FileBytes(name);
    RecordHandle handle = 0;
    ASSERT_EQ(OpenStatus(name, &handle), RecordStatus::kOk);
    const Reading physical = ReadPhysical(rm_, handle);
    EXPECT_EQ(physical.status, RecordStatus::kDamaged);
    EXPECT_EQ(physical.reads.size(), c.good_in_physical_order);
    // The damaged cursor stays stopped: it is not started over.
    std::vector<uint8_t> data(10);
    uint32_t length = 0;
    EXPECT_EQ(rm_.StepNext(handle, data, &length), RecordStatus::kDamaged);
    const Reading by_key = ReadByKey(rm_, handle, 0, "");
    EXPECT_EQ(by_key.status, c.key_reads_fail ? RecordStatus::kDamaged : RecordStatus::kEndOfFile);
    EXPECT_EQ(rm_.Close(handle), RecordStatus::kOk);
    EXPECT_EQ(FileBytes(name), before);
  }
}

// An index whose entries were made for another byte range than its declaration says: the key
// order it gives is wrong, and the reads stop at the first record out of place.
TEST_F(RecordFileDamageTest, AnIndexOutOfStepWithItsRecordsIsDamage) {
  const std::string name = Damaged(
      "DROP INDEX nglist_key_0; CREATE INDEX nglist_key_0 ON nglist_records(substr(record, 4, "
      "3)); PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = 'CREATE INDEX "
      "nglist_key_0 ON nglist_records(substr(record, 1, 3))' WHERE name = 'nglist_key_0'");
  RecordHandle handle = 0;
  ASSERT_EQ(OpenStatus(name, &handle), RecordStatus::kOk);
  const Reading reading = ReadByKey(rm_, handle, 0, "100");
  EXPECT_EQ(reading.status, RecordStatus::kDamaged);
  // What was handed out before is what the true order begins with.
  const std::vector<Read> expected = ExpectedByKey(Records(), 1, 3, "100");
  ASSERT_LE(reading.reads.size(), expected.size());
  ExpectReads(reading.reads,
              std::vector<Read>(expected.begin(), expected.begin() + reading.reads.size()), true);
  EXPECT_EQ(rm_.Close(handle), RecordStatus::kOk);
  // The physical order does not use the index.
  ASSERT_EQ(OpenStatus(name, &handle), RecordStatus::kOk);
  ExpectReads(ReadPhysical(rm_, handle).reads, Physical(Records()), false);
  EXPECT_EQ(rm_.Close(handle), RecordStatus::kOk);
}

}  // namespace
}  // namespace recman_test
