// The record statuses of SQLite's result codes, and statement preparation.
#include "platform/recman/sqlite_util.h"

#include "platform/recman/record_manager.h"

namespace platform {

// Translates SQLite result codes into record statuses and prepares statements for their owners.
// Two extended codes are matched whole before the rest are reduced to their primary code; in the
// other order both would count as SQLITE_READONLY and give kHostFailure instead of kLocked.
uint16_t StatusOfSqlite(int code, uint16_t otherwise) {
  switch (code) {
    case SQLITE_READONLY_ROLLBACK:  // a write another program left unfinished
    case SQLITE_READONLY_RECOVERY:  // a write-ahead log that must be recovered by a writer
      return RecordStatus::kLocked;
    default:
      break;
  }
  // The low byte is the primary code: SQLITE_IOERR_READ is 266, and 266 & 0xFF is 10,
  // SQLITE_IOERR.
  switch (code & 0xFF) {
    case SQLITE_OK:
      return RecordStatus::kOk;
    case SQLITE_NOTADB:
      return RecordStatus::kNotOurs;
    case SQLITE_CORRUPT:
    case SQLITE_TOOBIG:
    case SQLITE_FORMAT:
    case SQLITE_MISMATCH:
    case SQLITE_RANGE:
      return RecordStatus::kDamaged;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return RecordStatus::kLocked;
    case SQLITE_NOMEM:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_READONLY:
    case SQLITE_FULL:
    case SQLITE_INTERRUPT:
    case SQLITE_ABORT:
    case SQLITE_PROTOCOL:
    case SQLITE_NOLFS:
    case SQLITE_MISUSE:
    case SQLITE_INTERNAL:
      return RecordStatus::kHostFailure;
    default:
      return otherwise;
  }
}

int Prepare(sqlite3* db, std::string_view sql, SqliteStatement* statement) {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
  // On failure raw is null, so the owner ends up empty and any statement it held before is
  // finalized.
  statement->reset(raw);
  return rc;
}

}  // namespace platform
