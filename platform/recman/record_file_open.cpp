// Opening a record file: a read-only connection with SQLite's defences for files from outside
// (no triggers, views or untrusted schema functions, no memory mapping, cell checks, a length
// limit), one read transaction for as long as the file stays open, and the checks that make a
// foreign file "not ours" and a damaged one "damaged" before any record is handed out.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "platform/recman/owner_hash.h"
#include "platform/recman/record_file.h"
#include "platform/recman/record_layout.h"

namespace platform {

namespace {

// No value of a record file is longer than this; a longer one is damage (SQLITE_TOOBIG).
constexpr int kValueLimit = 1 << 20;

bool IsInteger(sqlite3_stmt* row, int column, int64_t min, int64_t max, int64_t* value) {
  if (sqlite3_column_type(row, column) != SQLITE_INTEGER) return false;
  *value = sqlite3_column_int64(row, column);
  return *value >= min && *value <= max;
}

// The text of a column of the current row: a view into the statement's own copy, good until
// the statement steps again or is finalized.
std::string_view TextOf(sqlite3_stmt* row, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
  return text == nullptr
             ? std::string_view()
             : std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(row, column)));
}

// True when the file begins with the 16 bytes that begin every SQLite database.
bool StartsAsDatabase(const std::string& path) {
  static constexpr char kHeader[] = "SQLite format 3";  // with its NUL: 16 bytes
  char start[sizeof kHeader] = {};
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  const size_t got = std::fread(start, 1, sizeof start, file);
  std::fclose(file);
  return got == sizeof start && std::memcmp(start, kHeader, sizeof kHeader) == 0;
}

}  // namespace

uint16_t RecordFile::Open(const std::string& path, std::string_view owner,
                          const RecordManagerConfig& config, std::unique_ptr<RecordFile>* file) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return RecordStatus::kFileMissing;
  // A device or a pipe is no record file (and reading one could wait for ever).
  if (!S_ISREG(st.st_mode)) return RecordStatus::kNotOurs;

  std::unique_ptr<RecordFile> opened(new RecordFile());
  // A name that SQLite could take for a URI is given as a path.
  const std::string name = path.rfind("file:", 0) == 0 ? "./" + path : path;
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(name.c_str(), &raw,
                      SQLITE_OPEN_READONLY | SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOMUTEX, nullptr);
  opened->db_.reset(raw);
  if (rc != SQLITE_OK) return StatusOfSqlite(rc, RecordStatus::kHostFailure);

  uint16_t status = opened->Configure(config);
  if (status == RecordStatus::kOk) status = opened->CheckTables();
  if (status == RecordStatus::kOk) status = opened->CheckSize(path);
  std::string owner_hash;
  if (status == RecordStatus::kOk) status = opened->ReadDescription(&owner_hash);
  if (status == RecordStatus::kOk) status = opened->ReadKeys();
  if (status == RecordStatus::kOk && !owner_hash.empty()) {
    switch (CheckOwner(owner_hash, owner, config.verify_limit)) {
      case OwnerCheck::kMatch:
        break;
      case OwnerCheck::kMismatch:
        status = RecordStatus::kWrongOwner;
        break;
      case OwnerCheck::kMalformed:
        status = RecordStatus::kDamaged;
        break;
      case OwnerCheck::kFailure:
        status = RecordStatus::kHostFailure;
        break;
    }
  }
  // What SQLite takes for no database at all, but which begins as one, is a database cut off
  // inside its header or with its header damaged.
  if (status == RecordStatus::kNotOurs &&
      (sqlite3_extended_errcode(opened->db_.get()) & 0xFF) == SQLITE_NOTADB &&
      StartsAsDatabase(path)) {
    status = RecordStatus::kDamaged;
  }
  if (status == RecordStatus::kOk) *file = std::move(opened);
  return status;
}

RecordFile::~RecordFile() {
  keys_.clear();
  physical_.reset();
  if (db_ != nullptr && !sqlite3_get_autocommit(db_.get())) {
    (void)sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

uint16_t RecordFile::Configure(const RecordManagerConfig& config) {
  sqlite3* db = db_.get();
  sqlite3_extended_result_codes(db, 1);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kValueLimit);
  int ignored = 0;
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &ignored);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &ignored);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &ignored);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, &ignored);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &ignored);
  sqlite3_busy_timeout(db, config.busy_wait_ms > 0 ? config.busy_wait_ms : 0);
  // A file cut short under a memory map would stop the process; cell checks find damaged
  // pages before their contents are used.
  const int rc = sqlite3_exec(db,
                              "PRAGMA mmap_size = 0; PRAGMA cell_size_check = ON; "
                              "PRAGMA query_only = ON; BEGIN",
                              nullptr, nullptr, nullptr);
  return StatusOfSqlite(rc, RecordStatus::kHostFailure);
}

// The three tables must be ordinary tables: a view or a virtual table of that name would run
// the file's own SQL.
uint16_t RecordFile::CheckTables() {
  SqliteStatement query;
  int rc = Prepare(db_.get(),
                   "SELECT name, type, sql FROM sqlite_schema WHERE name IN "
                   "('nglist_file', 'nglist_keys', 'nglist_records')",
                   &query);
  if (rc != SQLITE_OK) return StatusOfSqlite(rc, RecordStatus::kNotOurs);
  int tables = 0;
  while ((rc = sqlite3_step(query.get())) == SQLITE_ROW) {
    const std::string_view sql = TextOf(query.get(), 2);
    if (TextOf(query.get(), 1) != "table" || sql.substr(0, 13) != "CREATE TABLE ") {
      return RecordStatus::kNotOurs;
    }
    ++tables;
  }
  if (rc != SQLITE_DONE) return StatusOfSqlite(rc, RecordStatus::kNotOurs);
  if (tables != 3) return RecordStatus::kNotOurs;

  // The records have the two columns of the layout and nothing else, so that "rowid" in the
  // queries is the physical position and no column of the file's own.
  SqliteStatement columns;
  rc = Prepare(db_.get(), "SELECT name FROM pragma_table_info('nglist_records') ORDER BY cid",
               &columns);
  if (rc != SQLITE_OK) return StatusOfSqlite(rc, RecordStatus::kNotOurs);
  const std::string_view wanted[] = {"position", "record"};
  size_t found = 0;
  while ((rc = sqlite3_step(columns.get())) == SQLITE_ROW) {
    if (found == 2 || TextOf(columns.get(), 0) != wanted[found]) return RecordStatus::kNotOurs;
    ++found;
  }
  if (rc != SQLITE_DONE) return StatusOfSqlite(rc, RecordStatus::kNotOurs);
  return found == 2 ? RecordStatus::kOk : RecordStatus::kNotOurs;
}

// A file shorter than its header says was cut off. (With a write-ahead log the pages may
// still be in the log, so the test is left to the page checks there.)
uint16_t RecordFile::CheckSize(const std::string& path) {
  int64_t values[2] = {0, 0};
  std::string mode;
  const char* pragmas[] = {"PRAGMA page_count", "PRAGMA page_size", "PRAGMA journal_mode"};
  for (int i = 0; i < 3; ++i) {
    SqliteStatement query;
    int rc = Prepare(db_.get(), pragmas[i], &query);
    if (rc == SQLITE_OK) rc = sqlite3_step(query.get());
    if (rc != SQLITE_ROW) return StatusOfSqlite(rc, RecordStatus::kDamaged);
    if (i < 2) {
      values[i] = sqlite3_column_int64(query.get(), 0);
    } else {
      mode = TextOf(query.get(), 0);
    }
  }
  if (mode == "wal") return RecordStatus::kOk;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return RecordStatus::kHostFailure;
  if (values[0] < 0 || values[1] <= 0 || values[0] > st.st_size / values[1]) {
    return RecordStatus::kDamaged;
  }
  return RecordStatus::kOk;
}

uint16_t RecordFile::ReadDescription(std::string* owner_hash) {
  SqliteStatement query;
  int rc = Prepare(db_.get(),
                   "SELECT magic, version, record_length, variable, owner_hash FROM nglist_file "
                   "LIMIT 2",
                   &query);
  if (rc != SQLITE_OK) return StatusOfSqlite(rc, RecordStatus::kNotOurs);
  rc = sqlite3_step(query.get());
  if (rc == SQLITE_DONE) return RecordStatus::kDamaged;  // our tables, but no description
  if (rc != SQLITE_ROW) return StatusOfSqlite(rc, RecordStatus::kDamaged);
  sqlite3_stmt* row = query.get();
  int64_t length = 0, variable = 0;
  if (sqlite3_column_type(row, 0) != SQLITE_TEXT || TextOf(row, 0) != kLayoutMagic) {
    return RecordStatus::kNotOurs;
  }
  if (sqlite3_column_type(row, 1) != SQLITE_INTEGER) return RecordStatus::kDamaged;
  if (sqlite3_column_int64(row, 1) != kLayoutVersion) return RecordStatus::kNotOurs;
  if (!IsInteger(row, 2, 1, kMaxRecordLength, &length) || !IsInteger(row, 3, 0, 1, &variable)) {
    return RecordStatus::kDamaged;
  }
  const int hash_type = sqlite3_column_type(row, 4);
  if (hash_type == SQLITE_TEXT) {
    owner_hash->assign(TextOf(row, 4));
    if (owner_hash->empty()) return RecordStatus::kDamaged;
  } else if (hash_type != SQLITE_NULL) {
    return RecordStatus::kDamaged;
  }
  stat_.record_length = static_cast<uint16_t>(length);
  stat_.variable = variable != 0;
  rc = sqlite3_step(query.get());
  if (rc == SQLITE_ROW) return RecordStatus::kDamaged;  // two descriptions
  if (rc != SQLITE_DONE) return StatusOfSqlite(rc, RecordStatus::kDamaged);

  // Positions are handed out in 4 bytes, and reading in physical order starts above 0. The
  // two ends are looked up in the records' own tree (min and max together would be answered
  // from an index), so that its root and its first and last pages are read here.
  SqliteStatement range;
  rc = Prepare(db_.get(),
               "SELECT (SELECT rowid FROM nglist_records ORDER BY rowid LIMIT 1), "
               "(SELECT rowid FROM nglist_records ORDER BY rowid DESC LIMIT 1)",
               &range);
  if (rc != SQLITE_OK) return StatusOfSqlite(rc, RecordStatus::kNotOurs);
  rc = sqlite3_step(range.get());
  if (rc != SQLITE_ROW) return StatusOfSqlite(rc, RecordStatus::kDamaged);
  if (sqlite3_column_type(range.get(), 0) != SQLITE_NULL) {  // not an empty file
    int64_t first = 0, last = 0;
    if (!IsInteger(range.get(), 0, 1, UINT32_MAX, &first) ||
        !IsInteger(range.get(), 1, 1, UINT32_MAX, &last)) {
      return RecordStatus::kDamaged;
    }
  }
  return RecordStatus::kOk;
}

uint16_t RecordFile::ReadKeys() {
  SqliteStatement query;
  const std::string sql =
      "SELECT key_number, position, length FROM nglist_keys "
      "ORDER BY key_number LIMIT " +
      std::to_string(kMaxKeys + 1);
  int rc = Prepare(db_.get(), sql, &query);
  if (rc != SQLITE_OK) return StatusOfSqlite(rc, RecordStatus::kNotOurs);
  while ((rc = sqlite3_step(query.get())) == SQLITE_ROW) {
    int64_t number = 0, position = 0, length = 0;
    if (!IsInteger(query.get(), 0, 0, 255, &number) ||
        !IsInteger(query.get(), 1, 1, kMaxRecordLength, &position) ||
        !IsInteger(query.get(), 2, 1, kMaxKeyLength, &length) ||
        position + length - 1 > stat_.record_length || stat_.keys.size() == kMaxKeys ||
        (!stat_.keys.empty() && stat_.keys.back().number == number)) {
      return RecordStatus::kDamaged;
    }
    stat_.keys.push_back({static_cast<uint8_t>(number), static_cast<uint16_t>(position),
                          static_cast<uint16_t>(length)});
  }
  if (rc != SQLITE_DONE) return StatusOfSqlite(rc, RecordStatus::kDamaged);
  keys_.resize(stat_.keys.size());
  for (size_t i = 0; i < keys_.size(); ++i) keys_[i].spec = stat_.keys[i];
  return Prepare(db_.get(),
                 "SELECT rowid, record FROM nglist_records WHERE rowid > ?1 ORDER BY rowid",
                 &physical_) == SQLITE_OK
             ? RecordStatus::kOk
             : RecordStatus::kNotOurs;
}

}  // namespace platform
