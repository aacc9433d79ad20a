// Owners of the SQLite handles of a record file (a connection and prepared statements that
// close themselves) and the record status that a failed SQLite call stands for.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string_view>

namespace platform {

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct SqliteFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using SqliteDb = std::unique_ptr<sqlite3, SqliteCloser>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteFinalizer>;

// The record status of an (extended) SQLite result code: a file that is no database is not
// ours; corruption, an oversized value or a malformed schema is damage; a lock or a write left
// unfinished by another program is kLocked; memory, permission and I/O failures are the
// host's. Any other code (a plain SQLITE_ERROR, such as a table or column that is missing)
// gives `otherwise`.
uint16_t StatusOfSqlite(int code, uint16_t otherwise);

// Prepares one statement of our own (the text never holds a value from outside: those are
// bound). SQLITE_OK and *statement, or the failing code.
int Prepare(sqlite3* db, std::string_view sql, SqliteStatement* statement);

}  // namespace platform
