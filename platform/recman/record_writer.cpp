// Writing a record file: the checks that keep a new file within what the reader accepts, the
// owner hash, the records in one transaction, and the removal of a file left unfinished.
#include "platform/recman/record_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "platform/recman/owner_hash.h"
#include "platform/recman/record_layout.h"

namespace platform {

namespace {

// Builds a record file inside one SQLite transaction, which Create begins and Finish commits.
// Create checks the spec, writes the tables, the file's description and the key rows, and leaves a
// prepared insert that Add runs once for each record. Add also tracks the largest record, from
// which Finish works out the stored length of a variable file. An error that goes through Fail
// closes the connection, so later calls are refused, and the destructor removes the file unless
// Finish succeeded.
bool CheckSpec(const RecordFileSpec& spec, std::string* error) {
  if (!spec.variable && spec.record_length == 0) {
    *error = "the record length must be 1 to 65535";
    return false;
  }
  if (spec.keys.size() > kMaxKeys) {
    *error = "at most " + std::to_string(kMaxKeys) + " keys";
    return false;
  }
  std::set<uint8_t> numbers;
  for (const RecordKeySpec& key : spec.keys) {
    const std::string name = "key " + std::to_string(key.number);
    if (!numbers.insert(key.number).second) {
      *error = name + " is given twice";
      return false;
    }
    if (key.position == 0 || key.length == 0 || key.length > kMaxKeyLength) {
      *error = name + ": the position counts from 1 and the length is 1 to 255";
      return false;
    }
    // Positions count from 1, so a key at position 5 of length 4 covers bytes 5 to 8 and needs a
    // record of at least 8. The sum is taken in 32 bits so that it cannot wrap, and the check
    // above keeps both parts at 1 or more.
    if (uint32_t{key.position} + key.length - 1 > kMaxRecordLength ||
        (!spec.variable && uint32_t{key.position} + key.length - 1 > spec.record_length)) {
      *error = name + " ends beyond the record length";
      return false;
    }
  }
  if (spec.owner.size() > kMaxOwnerLength) {
    *error = "the owner name has at most 8 characters";
    return false;
  }
  return true;
}

}  // namespace

bool RecordFileWriter::Create(const std::string& path, const RecordFileSpec& spec,
                              std::unique_ptr<RecordFileWriter>* writer, std::string* error) {
  if (!CheckSpec(spec, error)) return false;
  // The file is made here, so that an existing one is never written over.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  // The empty file is enough: SQLite takes it as an empty database, and the open below may then do
  // without its create flag.
  close(fd);
  // From here on a failed return destroys this object, whose destructor removes the file. The
  // returns above come before it, so a file that already existed is left alone.
  std::unique_ptr<RecordFileWriter> made(new RecordFileWriter());
  made->path_ = path;
  made->spec_ = spec;
  made->spec_.owner = {};  // the name is not kept
  sqlite3* raw = nullptr;
  // SQLite can read a name that starts with "file:" as a URI. The "./" in front makes it the same
  // plain path that open was given.
  const std::string name = path.rfind("file:", 0) == 0 ? "./" + path : path;
  int rc = sqlite3_open_v2(name.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  // The handle is taken before the result is looked at, because a failed open usually still yields
  // one, which holds the message and must be closed.
  made->db_.reset(raw);
  if (rc != SQLITE_OK) return made->Fail("cannot open the new file", error);
  sqlite3* db = raw;
  sqlite3_extended_result_codes(db, 1);

  std::string owner_hash;
  if (!spec.owner.empty() && !MakeOwnerHash(spec.owner, spec.hash_cost, &owner_hash)) {
    return made->Fail("the owner name could not be hashed", error);
  }
  rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_exec(db, std::string(kCreateTables).c_str(), nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) return made->Fail("cannot make the tables", error);

  SqliteStatement describe;
  rc = Prepare(db,
               "INSERT INTO nglist_file(magic, version, record_length, variable, owner_hash) "
               "VALUES (?1, ?2, ?3, ?4, ?5)",
               &describe);
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(describe.get(), 1, kLayoutMagic.data(), static_cast<int>(kLayoutMagic.size()),
                      SQLITE_STATIC);
    sqlite3_bind_int64(describe.get(), 2, kLayoutVersion);
    // A variable file gets 1 for now; Finish replaces it once the largest record is known.
    sqlite3_bind_int64(describe.get(), 3, spec.variable ? 1 : spec.record_length);
    sqlite3_bind_int64(describe.get(), 4, spec.variable ? 1 : 0);
    if (owner_hash.empty()) {
      sqlite3_bind_null(describe.get(), 5);
    } else {
      sqlite3_bind_text(describe.get(), 5, owner_hash.data(), static_cast<int>(owner_hash.size()),
                        SQLITE_STATIC);
    }
    rc = sqlite3_step(describe.get()) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
  }
  SqliteStatement key_row;
  if (rc == SQLITE_OK) {
    rc = Prepare(db, "INSERT INTO nglist_keys(key_number, position, length) VALUES (?1, ?2, ?3)",
                 &key_row);
  }
  for (const RecordKeySpec& key : spec.keys) {
    if (rc != SQLITE_OK) break;
    // A statement that has run must be reset before new values can be bound to it.
    sqlite3_reset(key_row.get());
    sqlite3_bind_int(key_row.get(), 1, key.number);
    sqlite3_bind_int(key_row.get(), 2, key.position);
    sqlite3_bind_int(key_row.get(), 3, key.length);
    rc = sqlite3_step(key_row.get()) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
  }
  if (rc == SQLITE_OK) {
    rc = Prepare(db, "INSERT INTO nglist_records(record) VALUES (?1)", &made->insert_);
  }
  if (rc != SQLITE_OK) return made->Fail("cannot describe the file", error);
  *writer = std::move(made);
  return true;
}

RecordFileWriter::~RecordFileWriter() {
  // The statement goes before the connection, since sqlite3_close_v2 puts off the real close while
  // a statement remains. Closing rolls back an open transaction, and only then are the files
  // removed.
  insert_.reset();
  db_.reset();
  if (!finished_ && !path_.empty()) {
    unlink(path_.c_str());
    unlink((path_ + "-journal").c_str());
  }
}

// The message is put together first because its SQLite text belongs to the connection that is
// closed below.
bool RecordFileWriter::Fail(std::string_view what, std::string* error) {
  *error = path_ + ": " + std::string(what);
  if (db_ != nullptr && sqlite3_errcode(db_.get()) != SQLITE_OK) {
    *error += " (";
    *error += sqlite3_errmsg(db_.get());
    *error += ")";
  }
  insert_.reset();
  db_.reset();
  return false;
}

bool RecordFileWriter::Add(std::span<const uint8_t> record, std::string* error) {
  if (db_ == nullptr || finished_) return Fail("the file is closed", error);
  // A wrong length does not go through Fail, so the writer stays open and the caller may go on
  // with another record.
  if (spec_.variable ? record.empty() || record.size() > kMaxRecordLength
                     : record.size() != spec_.record_length) {
    *error = "record " + std::to_string(records_ + 1) + " has " + std::to_string(record.size()) +
             " bytes; " +
             (spec_.variable ? "1 to 65535 are allowed"
                             : std::to_string(spec_.record_length) + " are wanted");
    return false;
  }
  if (records_ == UINT32_MAX) return Fail("more records than positions of 4 bytes", error);
  // The blob is bound without a copy, so the caller's bytes need to last only until the step below
  // has run.
  sqlite3_reset(insert_.get());
  sqlite3_bind_blob(insert_.get(), 1, record.data(), static_cast<int>(record.size()),
                    SQLITE_STATIC);
  if (sqlite3_step(insert_.get()) != SQLITE_DONE) return Fail("cannot add a record", error);
  ++records_;
  largest_ = std::max(largest_, static_cast<uint32_t>(record.size()));
  return true;
}

bool RecordFileWriter::Finish(std::string* error) {
  if (db_ == nullptr || finished_) return Fail("the file is closed", error);
  insert_.reset();
  sqlite3* db = db_.get();
  int rc = SQLITE_OK;
  if (spec_.variable) {
    // The stored length bounds every record and every key.
    uint32_t length = std::max<uint32_t>(largest_, 1);
    // With a largest record of 20 bytes and a key at position 18 of length 5, the key ends at byte
    // 22 and 22 is stored. Without records or keys the length is 1.
    for (const RecordKeySpec& key : spec_.keys) {
      length = std::max<uint32_t>(length, uint32_t{key.position} + key.length - 1);
    }
    SqliteStatement update;
    rc = Prepare(db, "UPDATE nglist_file SET record_length = ?1", &update);
    if (rc == SQLITE_OK) {
      sqlite3_bind_int64(update.get(), 1, length);
      rc = sqlite3_step(update.get()) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
    }
  }
  // Made after the records, each index is built once instead of being updated by every Add.
  for (const RecordKeySpec& key : spec_.keys) {
    if (rc != SQLITE_OK) break;
    rc = sqlite3_exec(db, KeyIndexStatement(key).c_str(), nullptr, nullptr, nullptr);
  }
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Fail("cannot finish the file", error);
  db_.reset();
  finished_ = true;
  return true;
}

}  // namespace platform
