// Reading a record file: one cursor at a time, in physical order or in one key's order. Every
// row is checked before it is handed out: a BLOB of the file's record length (or not above
// it), a position in 4 bytes, and an order that only goes forward (a key not below the value
// looked for and above the previous key, ties by position). A damaged index or table thus
// gives kDamaged, never a record out of place.
#include <algorithm>
#include <cstring>

#include "platform/recman/record_file.h"
#include "platform/recman/record_layout.h"

namespace platform {

namespace {

// Unsigned bytes, the shorter first where one is a prefix of the other: SQLite's BLOB order.
int CompareBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const size_t common = std::min(a.size(), b.size());
  if (common != 0) {
    const int c = std::memcmp(a.data(), b.data(), common);
    if (c != 0) return c;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// The key's bytes in a record: its range, cut off where the record ends.
std::span<const uint8_t> KeyOf(std::span<const uint8_t> record, const RecordKeySpec& key) {
  const size_t start = key.position - 1u;
  if (start >= record.size()) return {};
  return record.subspan(start, std::min<size_t>(key.length, record.size() - start));
}

// One (position, key) pair as a 64-bit value, for an order-free sum over a set of pairs.
uint64_t PairHash(int64_t position, const void* key, int length) {
  uint64_t h = 0xcbf29ce484222325u ^ static_cast<uint64_t>(position);
  const auto* bytes = static_cast<const uint8_t*>(key);
  for (int i = 0; i < length; ++i) h = (h ^ bytes[i]) * 0x100000001b3u;
  h ^= static_cast<uint64_t>(length) << 48;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdu;
  h ^= h >> 33;
  return h;
}

struct PairSum {
  uint64_t count = 0;
  uint64_t sum = 0;
  bool operator==(const PairSum&) const = default;
};

// Sums the (position, key) pairs the statement gives; SQLITE_DONE or the failing code.
int SumPairs(sqlite3* db, const std::string& sql, PairSum* total) {
  SqliteStatement query;
  int rc = Prepare(db, sql, &query);
  if (rc != SQLITE_OK) return rc;
  while ((rc = sqlite3_step(query.get())) == SQLITE_ROW) {
    const void* key = sqlite3_column_blob(query.get(), 1);
    const int length = sqlite3_column_bytes(query.get(), 1);
    ++total->count;
    total->sum += PairHash(sqlite3_column_int64(query.get(), 0), key, key ? length : 0);
  }
  return rc;
}

}  // namespace

uint16_t RecordFile::StepNext(std::span<uint8_t> data, uint32_t* length) {
  if (order_ != Order::kPhysical) {
    sqlite3_reset(physical_.get());
    const int rc = sqlite3_bind_int64(physical_.get(), 1, current_);
    if (rc != SQLITE_OK) return StatusOfSqlite(rc, RecordStatus::kHostFailure);
    order_ = Order::kPhysical;
    key_path_ = nullptr;
    state_ = CursorState::kReading;
    cursor_has_row_ = true;  // rows must come after the current record
    cursor_position_ = current_;
  }
  return Next(data, length, nullptr);
}

uint16_t RecordFile::GetGreaterOrEqual(uint8_t key_number, std::span<const uint8_t> value,
                                       std::span<uint8_t> data, uint32_t* length, RecordKey* key) {
  KeyPath* path = nullptr;
  const uint16_t status = PrepareKey(key_number, &path);
  if (status != RecordStatus::kOk) return status;
  sqlite3_stmt* seek = path->seek.get();
  sqlite3_reset(seek);
  // The statement reads the value while it runs, so it is bound from our own copy; an empty
  // value must be bound as an empty BLOB (a null pointer would bind NULL).
  lower_bound_.assign(value.begin(), value.end());
  static const uint8_t kNothing = 0;
  const int rc = sqlite3_bind_blob(seek, 1, lower_bound_.empty() ? &kNothing : lower_bound_.data(),
                                   static_cast<int>(lower_bound_.size()), SQLITE_STATIC);
  if (rc != SQLITE_OK) {
    order_ = Order::kNone;  // the statement was reset: there is no key path any more
    return StatusOfSqlite(rc, RecordStatus::kHostFailure);
  }
  order_ = Order::kKey;
  key_path_ = path;
  state_ = CursorState::kReading;
  cursor_has_row_ = false;
  return Next(data, length, key);
}

uint16_t RecordFile::GetNext(uint8_t key_number, std::span<uint8_t> data, uint32_t* length,
                             RecordKey* key) {
  if (order_ != Order::kKey || key_path_->spec.number != key_number) {
    return RecordStatus::kOutOfOrder;
  }
  return Next(data, length, key);
}

uint16_t RecordFile::GetPosition(uint32_t* position) const {
  if (current_ == 0) return RecordStatus::kOutOfOrder;
  *position = static_cast<uint32_t>(current_);
  return RecordStatus::kOk;
}

uint16_t RecordFile::PrepareKey(uint8_t key_number, KeyPath** path) {
  auto found = std::find_if(keys_.begin(), keys_.end(),
                            [key_number](const KeyPath& k) { return k.spec.number == key_number; });
  if (found == keys_.end()) return RecordStatus::kUnknownKey;
  if (found->seek == nullptr) {
    const std::string expression = KeyExpression(found->spec);
    // Keys that are not BLOBs (of records stored as text, numbers or NULL, or empty) sort
    // before every BLOB and would never be reached by the seek; the smallest key tells
    // whether there are any.
    SqliteStatement check;
    int rc = Prepare(
        db_.get(),
        "SELECT typeof(" + expression + ") FROM nglist_records ORDER BY " + expression + " LIMIT 1",
        &check);
    if (rc != SQLITE_OK) return StatusOfSqlite(rc, RecordStatus::kDamaged);
    rc = sqlite3_step(check.get());
    if (rc == SQLITE_ROW) {
      const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
      if (type == nullptr || std::strcmp(type, "blob") != 0) return RecordStatus::kDamaged;
    } else if (rc != SQLITE_DONE) {
      return StatusOfSqlite(rc, RecordStatus::kDamaged);
    }
    bool indexed = false;
    if (const uint16_t status = CheckIndex(found->spec, &indexed); status != RecordStatus::kOk) {
      return status;
    }
    // Only the index just checked may serve the seek.
    const std::string use = indexed ? " INDEXED BY nglist_key_" + std::to_string(key_number)
                                    : std::string(" NOT INDEXED");
    rc = Prepare(db_.get(),
                 "SELECT rowid, record FROM nglist_records" + use + " WHERE " + expression +
                     " >= ?1 ORDER BY " + expression + ", rowid",
                 &found->seek);
    if (rc != SQLITE_OK) return StatusOfSqlite(rc, RecordStatus::kDamaged);
  }
  *path = &*found;
  return RecordStatus::kOk;
}

// The seek walks the key's index, which holds the key value each record had when the index
// was made. An index that lost entries, or whose values are not those of its records, would
// skip records without any sign in the rows handed out; so before the first use of a key, the
// index's pairs of position and key value are summed and compared with the same pairs made
// from the records themselves (one pass over each).
uint16_t RecordFile::CheckIndex(const RecordKeySpec& key, bool* indexed) {
  const std::string expression = KeyExpression(key);
  PairSum from_index, from_records;
  int rc = SumPairs(db_.get(),
                    "SELECT rowid, " + expression + " FROM nglist_records INDEXED BY nglist_key_" +
                        std::to_string(key.number) + " ORDER BY " + expression,
                    &from_index);
  // A file made without the index of a key (or with one of another expression) is read
  // without any index: each seek then sorts the records.
  *indexed = !(rc == SQLITE_ERROR && from_index.count == 0);
  if (!*indexed) return RecordStatus::kOk;
  if (rc != SQLITE_DONE) return StatusOfSqlite(rc, RecordStatus::kDamaged);
  rc = SumPairs(db_.get(), "SELECT rowid, " + expression + " FROM nglist_records NOT INDEXED",
                &from_records);
  if (rc != SQLITE_DONE) return StatusOfSqlite(rc, RecordStatus::kDamaged);
  return from_index == from_records ? RecordStatus::kOk : RecordStatus::kDamaged;
}

uint16_t RecordFile::Next(std::span<uint8_t> data, uint32_t* length, RecordKey* key) {
  // A finished or failed statement is not stepped again: SQLite would start it over.
  if (state_ == CursorState::kAtEnd) return RecordStatus::kEndOfFile;
  if (state_ == CursorState::kFailed) return failure_;
  sqlite3_stmt* cursor = order_ == Order::kKey ? key_path_->seek.get() : physical_.get();
  const int rc = sqlite3_step(cursor);
  if (rc == SQLITE_DONE) {
    state_ = CursorState::kAtEnd;
    return RecordStatus::kEndOfFile;
  }
  const uint16_t status = rc == SQLITE_ROW ? TakeRow(cursor, data, length, key)
                                           : StatusOfSqlite(rc, RecordStatus::kDamaged);
  if (status != RecordStatus::kOk && status != RecordStatus::kBufferShort) {
    state_ = CursorState::kFailed;
    failure_ = status;
  }
  return status;
}

uint16_t RecordFile::TakeRow(sqlite3_stmt* row, std::span<uint8_t> data, uint32_t* length,
                             RecordKey* key) {
  if (sqlite3_column_type(row, 0) != SQLITE_INTEGER) return RecordStatus::kDamaged;
  const int64_t position = sqlite3_column_int64(row, 0);
  if (position < 1 || position > UINT32_MAX) return RecordStatus::kDamaged;
  if (sqlite3_column_type(row, 1) != SQLITE_BLOB) return RecordStatus::kDamaged;
  const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(row, 1));
  const int size = sqlite3_column_bytes(row, 1);
  if (size < 0 || (size > 0 && bytes == nullptr)) return RecordStatus::kHostFailure;
  const std::span<const uint8_t> record(bytes, static_cast<size_t>(size));
  // An empty record has no key at all in SQLite (its byte range is NULL): none is made.
  if (record.empty() || (stat_.variable ? record.size() > stat_.record_length
                                        : record.size() != stat_.record_length)) {
    return RecordStatus::kDamaged;
  }

  if (order_ == Order::kKey) {
    const std::span<const uint8_t> record_key = KeyOf(record, key_path_->spec);
    if (CompareBytes(record_key, lower_bound_) < 0) return RecordStatus::kDamaged;
    if (cursor_has_row_) {
      const int c = CompareBytes(record_key, cursor_key_);
      if (c < 0 || (c == 0 && position <= cursor_position_)) return RecordStatus::kDamaged;
    }
    cursor_key_.assign(record_key.begin(), record_key.end());
    if (key != nullptr) {
      std::copy(record_key.begin(), record_key.end(), key->bytes.begin());
      key->length = static_cast<uint16_t>(record_key.size());
    }
  } else if (cursor_has_row_ && position <= cursor_position_) {
    return RecordStatus::kDamaged;
  }
  cursor_has_row_ = true;
  cursor_position_ = position;
  current_ = position;

  *length = static_cast<uint32_t>(record.size());
  if (record.size() > data.size()) return RecordStatus::kBufferShort;
  std::memcpy(data.data(), record.data(), record.size());
  return RecordStatus::kOk;
}

}  // namespace platform
