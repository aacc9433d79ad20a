// One open record file of the record manager: the SQLite connection holding its read
// transaction, the file's description as checked at open, and the cursor of the order being
// read (physical, or one key's). Opening checks the layout, the owner and the file's size
// (record_file_open.cpp); the reads check every record they return (record_file_read.cpp).
// Not for use outside platform/recman: the manager's interface is record_manager.h.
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

class RecordFile {
 public:
  // Opens the file at the host path read-only and checks it; kOk and *file, or the status.
  [[nodiscard]] static uint16_t Open(const std::string& path, std::string_view owner,
                                     const RecordManagerConfig& config,
                                     std::unique_ptr<RecordFile>* file);
  ~RecordFile();  // ends the read transaction and closes the connection

  const RecordFileStat& stat() const { return stat_; }

  // The operations of record_manager.h on this file (arguments already checked there).
  [[nodiscard]] uint16_t StepNext(std::span<uint8_t> data, uint32_t* length);
  [[nodiscard]] uint16_t GetGreaterOrEqual(uint8_t key_number, std::span<const uint8_t> value,
                                           std::span<uint8_t> data, uint32_t* length,
                                           RecordKey* key);
  [[nodiscard]] uint16_t GetNext(uint8_t key_number, std::span<uint8_t> data, uint32_t* length,
                                 RecordKey* key);
  [[nodiscard]] uint16_t GetPosition(uint32_t* position) const;

 private:
  // A key of the file and its prepared seek, made at the key's first use.
  struct KeyPath {
    RecordKeySpec spec;
    SqliteStatement seek;  // records whose key is not below ?1, in key order, ties by position
  };
  enum class Order : uint8_t { kNone, kPhysical, kKey };
  enum class CursorState : uint8_t { kReading, kAtEnd, kFailed };

  RecordFile() = default;

  // Checks of Open, each kOk or the status.
  uint16_t Configure(const RecordManagerConfig& config);
  uint16_t CheckTables();
  uint16_t CheckSize(const std::string& path);
  uint16_t ReadDescription(std::string* owner_hash);
  uint16_t ReadKeys();

  // The key path of a key number (nullptr when the file has none), its seek prepared.
  uint16_t PrepareKey(uint8_t key_number, KeyPath** path);
  // kOk when the key's index holds exactly the key values of the records (*indexed true), or
  // when the file has no usable index of that key (*indexed false); else kDamaged.
  uint16_t CheckIndex(const RecordKeySpec& key, bool* indexed);
  // Steps the cursor and hands out its next record.
  uint16_t Next(std::span<uint8_t> data, uint32_t* length, RecordKey* key);
  // Checks the row the cursor stands on and makes it the current record.
  uint16_t TakeRow(sqlite3_stmt* row, std::span<uint8_t> data, uint32_t* length, RecordKey* key);

  SqliteDb db_;
  RecordFileStat stat_;
  SqliteStatement physical_;   // records after position ?1, in physical order
  std::vector<KeyPath> keys_;  // parallel to stat_.keys

  Order order_ = Order::kNone;   // the cursor now in use
  KeyPath* key_path_ = nullptr;  // with Order::kKey
  CursorState state_ = CursorState::kReading;
  uint16_t failure_ = RecordStatus::kOk;  // the status that stopped the cursor (kFailed)
  std::vector<uint8_t> lower_bound_;      // the value of the last GetGreaterOrEqual
  bool cursor_has_row_ = false;           // the cursor has handed out a row
  int64_t cursor_position_ = 0;           // position of the row it handed out last
  std::vector<uint8_t> cursor_key_;       // and its key (Order::kKey)
  int64_t current_ = 0;                   // the current record's position; 0: none
};

}  // namespace platform
