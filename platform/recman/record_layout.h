// The layout of a record file, shared by the reader and the writer: three tables (the file's
// description, its keys, its records in physical order) and one index per key over the key's
// byte range. The README describes it for those who build files by hand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/recman/record_manager.h"

namespace platform {

inline constexpr std::string_view kLayoutMagic = "nglist record file";
inline constexpr int64_t kLayoutVersion = 1;

// The tables of a new file.
inline constexpr std::string_view kCreateTables =
    "CREATE TABLE nglist_file("
    "magic TEXT NOT NULL, "
    "version INTEGER NOT NULL, "
    "record_length INTEGER NOT NULL, "
    "variable INTEGER NOT NULL, "
    "owner_hash TEXT);"
    "CREATE TABLE nglist_keys("
    "key_number INTEGER PRIMARY KEY, "
    "position INTEGER NOT NULL, "
    "length INTEGER NOT NULL);"
    "CREATE TABLE nglist_records("
    "position INTEGER PRIMARY KEY, "
    "record BLOB NOT NULL);";

// The expression of a key over a record: its byte range (SQLite's substr counts bytes in a
// BLOB and stops at the record's end). Only the file's own, range-checked integers go into it.
inline std::string KeyExpression(const RecordKeySpec& key) {
  return "substr(record, " + std::to_string(key.position) + ", " + std::to_string(key.length) + ")";
}

// The statement that makes the index of a key.
inline std::string KeyIndexStatement(const RecordKeySpec& key) {
  return "CREATE INDEX nglist_key_" + std::to_string(key.number) + " ON nglist_records(" +
         KeyExpression(key) + ")";
}

}  // namespace platform
