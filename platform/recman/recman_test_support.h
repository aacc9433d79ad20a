// Helpers of the record manager's tests: making record files (through the writer, or with SQL
// of the test's own on a file), reading a whole file in physical or key order, and an
// independent reckoning of the key order the reads must give.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "platform/recman/record_manager.h"
#include "platform/recman/record_writer.h"

namespace recman_test {

using platform::RecordHandle;
using platform::RecordManager;
namespace RecordStatus = platform::RecordStatus;

inline std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A manager for tests: owner hashes at the least cost, no wait for another program's lock.
inline platform::RecordManagerConfig TestConfig() {
  platform::RecordManagerConfig config;
  config.hash_cost = platform::HashCost::kMin;
  config.busy_wait_ms = 0;
  return config;
}

// Makes a record file of the records through the writer (owner hash at the least cost).
inline void Build(const std::string& path, platform::RecordFileSpec spec,
                  const std::vector<std::string>& records) {
  spec.hash_cost = platform::HashCost::kMin;
  std::unique_ptr<platform::RecordFileWriter> writer;
  std::string error;
  ASSERT_TRUE(platform::RecordFileWriter::Create(path, spec, &writer, &error)) << error;
  for (const std::string& record : records)
    ASSERT_TRUE(writer->Add(Bytes(record), &error)) << error;
  ASSERT_TRUE(writer->Finish(&error)) << error;
}

// Runs SQL on a file with a connection of the test's own; the SQL's error, or "".
inline std::string Exec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string error;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    error = "cannot open";
  } else {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      error = message != nullptr ? message : "failed";
    }
    sqlite3_free(message);
  }
  sqlite3_close(db);
  return error;
}

struct Read {
  std::string record;
  std::string key;        // the key returned (key reads only)
  uint32_t position = 0;  // from GetPosition after the read
};

struct Reading {
  std::vector<Read> reads;
  uint16_t status = 0;  // the status that ended the reading
};

inline Read Current(RecordManager& rm, RecordHandle handle, const uint8_t* data, uint32_t length,
                    const platform::RecordKey* key) {
  Read read;
  read.record.assign(reinterpret_cast<const char*>(data), length);
  if (key != nullptr)
    read.key.assign(reinterpret_cast<const char*>(key->bytes.data()), key->length);
  EXPECT_EQ(rm.GetPosition(handle, &read.position), RecordStatus::kOk);
  return read;
}

// Steps through the file in physical order until a status other than kOk.
inline Reading ReadPhysical(RecordManager& rm, RecordHandle handle, size_t buffer = 65535) {
  Reading reading;
  std::vector<uint8_t> data(buffer);
  uint32_t length = 0;
  while ((reading.status = rm.StepNext(handle, data, &length)) == RecordStatus::kOk) {
    reading.reads.push_back(Current(rm, handle, data.data(), length, nullptr));
  }
  return reading;
}

// Get greater or equal from the value, then get next until a status other than kOk.
inline Reading ReadByKey(RecordManager& rm, RecordHandle handle, uint8_t key_number,
                         const std::string& from) {
  Reading reading;
  std::vector<uint8_t> data(65535);
  uint32_t length = 0;
  platform::RecordKey key;
  reading.status = rm.GetGreaterOrEqual(handle, key_number, Bytes(from), data, &length, &key);
  while (reading.status == RecordStatus::kOk) {
    reading.reads.push_back(Current(rm, handle, data.data(), length, &key));
    reading.status = rm.GetNext(handle, key_number, data, &length, &key);
  }
  return reading;
}

// The reads a key order must give, reckoned apart from the manager: the records (positions
// from 1) whose key bytes are not below the value, sorted by key bytes as unsigned bytes with
// ties in physical order. The key is the range (position from 1) cut off at the record's end.
inline std::vector<Read> ExpectedByKey(const std::vector<std::string>& records, size_t position,
                                       size_t length, const std::string& from) {
  auto key_of = [&](const std::string& r) {
    return position - 1 < r.size() ? r.substr(position - 1, length) : std::string();
  };
  auto below = [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<uint8_t>(x) < static_cast<uint8_t>(y);
    });
  };
  std::vector<Read> expected;
  for (size_t i = 0; i < records.size(); ++i) {
    const std::string key = key_of(records[i]);
    if (!below(key, from)) expected.push_back({records[i], key, static_cast<uint32_t>(i + 1)});
  }
  std::stable_sort(expected.begin(), expected.end(),
                   [&](const Read& a, const Read& b) { return below(a.key, b.key); });
  return expected;
}

inline void ExpectReads(const std::vector<Read>& got, const std::vector<Read>& expected,
                        bool with_keys) {
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].record, expected[i].record) << "read " << i;
    EXPECT_EQ(got[i].position, expected[i].position) << "read " << i;
    if (with_keys) {
      EXPECT_EQ(got[i].key, expected[i].key) << "read " << i;
    }
  }
}

// The records in physical order, as reads (positions from 1).
inline std::vector<Read> Physical(const std::vector<std::string>& records) {
  std::vector<Read> reads;
  for (size_t i = 0; i < records.size(); ++i) {
    reads.push_back({records[i], "", static_cast<uint32_t>(i + 1)});
  }
  return reads;
}

}  // namespace recman_test
