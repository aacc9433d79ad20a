// Making record files: a new SQLite database in the record layout, filled in one transaction
// (records in the order added, which is their physical order), with one index per key made at
// the end. Used by the loader program and by the tests; the record manager itself only reads.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/recman/record_manager.h"
#include "platform/recman/sqlite_util.h"

namespace platform {

struct RecordFileSpec {
  // Fixed-length records: every record's length (1 to kMaxRecordLength). Variable-length
  // records: ignored; the file records the largest record (at least the end of every key).
  uint16_t record_length = 0;
  bool variable = false;
  std::vector<RecordKeySpec> keys;  // up to kMaxKeys, distinct numbers
  std::string_view owner;           // empty: a file without owner; else 1 to 8 bytes
  HashCost hash_cost = HashCost::kInteractive;
};

class RecordFileWriter {
 public:
  // Makes the file at the host path, which must not exist yet; false with a message.
  [[nodiscard]] static bool Create(const std::string& path, const RecordFileSpec& spec,
                                   std::unique_ptr<RecordFileWriter>* writer, std::string* error);
  // A file that was not finished is removed.
  ~RecordFileWriter();
  RecordFileWriter(const RecordFileWriter&) = delete;
  RecordFileWriter& operator=(const RecordFileWriter&) = delete;

  // Adds the next record (never empty); false with a message (a record of the wrong length, a
  // write error).
  [[nodiscard]] bool Add(std::span<const uint8_t> record, std::string* error);
  // Makes the indexes and commits; false with a message (the file is then removed).
  [[nodiscard]] bool Finish(std::string* error);

  uint64_t records() const { return records_; }
  uint32_t largest() const { return largest_; }

 private:
  RecordFileWriter() = default;
  bool Fail(std::string_view what, std::string* error);

  std::string path_;
  SqliteDb db_;
  SqliteStatement insert_;
  RecordFileSpec spec_;
  uint64_t records_ = 0;
  uint32_t largest_ = 0;
  bool finished_ = false;
};

}  // namespace platform
