// The indexed-record manager: reads record files (one SQLite database each, in the layout that
// the README's section on the record manager describes) in physical order or in the order of
// one of their keys, read-only, several files at a time. It stands where the engine expects
// an outside record manager and is reached, like the DOS services, through the machine
// (Machine::recman()).
//
// Operations (the number is the operation code, RecordOp):
//   26 Version            the manager's version; any time, no file needed
//    0 Open               file name, owner name, mode (only kOpenReadOnly) -> a handle
//   15 Stat               record length (fixed, or the largest), variable-length flag, keys
//   24 StepNext           the next record in physical order
//    9 GetGreaterOrEqual  the first record whose key k is not below a value, with its key
//    6 GetNext            the next record in the order of the key of the last get
//   22 GetPosition        the physical position (4 bytes) of the current record
//    1 Close              ends the use of the handle
//
// Legal order, per handle: Open first; then Stat, StepNext, GetGreaterOrEqual, GetNext and
// GetPosition in any order, subject to:
//   - StepNext goes on after the current record in physical order (from the first record when
//     there is none yet); it ends the key path, so a GetNext after it is kOutOfOrder.
//   - GetNext needs a key path set by GetGreaterOrEqual on the same key number (kOutOfOrder
//     otherwise); it goes on after the current record in that key's order.
//   - GetPosition needs a current record (one read since Open), else kOutOfOrder.
//   - kEndOfFile leaves the current record and the key path as they were; reading on gives
//     kEndOfFile again.
//   - After any other failure of a read the file stays open; the caller closes it.
// Close last: the handle is free again even when Close reports a status. A handle not open is
// kBadHandle for every operation but Version.
//
// Keys are byte ranges of the record (position from 1, length), compared as unsigned bytes; a
// shorter value that is a prefix of a longer one is the smaller. Records with equal keys come
// in physical order. The value given to GetGreaterOrEqual is compared with the keys in the same
// way, so a value shorter than the key finds the first key that begins with it (or the first
// above it). In a file of variable-length records the key of a record that ends inside the
// key's range is the part present.
//
// Consistency: an open file holds one read transaction until it is closed, so every read sees
// the file as it was at Open; another program's write waits for the Close (or fails in that
// program). A file that another program is in the middle of writing is refused (kLocked), never
// half read. Nothing is ever written to a record file, and a damaged or foreign file gives a
// status, never a record that is not in the file as written.
//
// When the manager is switched off (RecordManagerConfig::loaded false, NGLIST_RECMAN=off) every
// operation gives kNotLoaded before anything is looked at; the engine reports 600 + status, so
// that answer is its 620. The fault plan (faults.h) can make the n-th call of an operation
// return any status: the services are "rmversion", "rmopen", "rmstat", "rmstep", "rmgetge",
// "rmgetnext", "rmgetpos", "rmclose"; a faulted call does nothing (a faulted Close still frees
// the handle), and a planned error of 0 gives kHostFailure.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/faults.h"

namespace platform {

// Operation codes.
enum class RecordOp : uint8_t {
  kOpen = 0,
  kClose = 1,
  kGetNext = 6,
  kGetGreaterOrEqual = 9,
  kStat = 15,
  kGetPosition = 22,
  kStepNext = 24,
  kVersion = 26,
};

// The fault-plan service name of an operation ("rmopen", ...).
const char* RecordOpService(RecordOp op);

// Statuses of the record manager. 0 and 9 are the ones the engine acts on; every other one it
// reports as 600 + status.
namespace RecordStatus {
inline constexpr uint16_t kOk = 0;
inline constexpr uint16_t kEndOfFile = 9;      // no further record in the order being read
inline constexpr uint16_t kNotLoaded = 20;     // the manager is switched off
inline constexpr uint16_t kFileMissing = 30;   // no file of that name (or it is a directory)
inline constexpr uint16_t kNotOurs = 31;       // not a record file: not a database, another
                                               // layout, or a later format version
inline constexpr uint16_t kWrongOwner = 32;    // the file has an owner and the name given is
                                               // not it (an empty name included)
inline constexpr uint16_t kUnknownKey = 33;    // the file has no key of that number
inline constexpr uint16_t kDamaged = 34;       // truncated, malformed, or records that do not
                                               // agree with the file's own description
inline constexpr uint16_t kLocked = 35;        // another program is writing the file
inline constexpr uint16_t kBufferShort = 36;   // the record is longer than the data buffer
inline constexpr uint16_t kBadHandle = 37;     // the handle is not open
inline constexpr uint16_t kOutOfOrder = 38;    // GetNext without a key path on that key, or
                                               // GetPosition without a current record
inline constexpr uint16_t kTooManyFiles = 39;  // kMaxOpenRecordFiles files are open already
inline constexpr uint16_t kBadArgument = 40;   // a mode other than read-only, an owner name
                                               // longer than 8, a key value longer than 255
inline constexpr uint16_t kHostFailure = 41;   // the host refused or failed: permission, I/O
                                               // error, memory, the hashing library
}  // namespace RecordStatus

using RecordHandle = uint16_t;  // 1 and up; 0 is never a handle

inline constexpr int8_t kOpenReadOnly = -2;  // the only open mode: nothing is ever written
inline constexpr size_t kMaxOwnerLength = 8;
inline constexpr size_t kMaxKeyLength = 255;  // bytes of a key, and of a value looked for
inline constexpr size_t kMaxKeys = 8;         // keys of one file; key numbers 0 to 255
inline constexpr uint32_t kMaxRecordLength = 65535;
inline constexpr int kMaxOpenRecordFiles = 32;

// How dear an owner hash is to make (and so to try): the levels of the hashing library.
// kMin is for tests and fault sweeps only.
enum class HashCost : uint8_t { kMin, kInteractive, kModerate, kSensitive };

// "min", "interactive", "moderate" or "sensitive"; false for anything else.
[[nodiscard]] bool ParseHashCost(std::string_view text, HashCost* cost);

struct RecordManagerConfig {
  bool loaded = true;                            // false: every operation gives kNotLoaded
  HashCost hash_cost = HashCost::kInteractive;   // owner hashes made for new files
  HashCost verify_limit = HashCost::kSensitive;  // a stored owner hash dearer than this level
                                                 // is refused as damaged, never tried
  uint8_t version_major = 6;  // what Version reports (4 and later: reads return the
  uint8_t version_minor = 0;  // record's own length)
  int busy_wait_ms = 1000;    // how long Open waits for another program's commit to end
};

struct RecordVersion {
  uint8_t major = 0;
  uint8_t minor = 0;
};

struct RecordKeySpec {
  uint8_t number = 0;     // the key number used by GetGreaterOrEqual and GetNext
  uint16_t position = 0;  // first byte, from 1
  uint16_t length = 0;    // 1 to kMaxKeyLength
};

struct RecordFileStat {
  uint16_t record_length = 0;       // every record's length, or the largest allowed when variable
  bool variable = false;            // records of different lengths (1 to record_length)
  std::vector<RecordKeySpec> keys;  // by key number
};

// The key value of the record a key read returned.
struct RecordKey {
  std::array<uint8_t, kMaxKeyLength> bytes{};
  uint16_t length = 0;
};

class RecordFile;  // platform/recman/record_file.h

class RecordManager {
 public:
  // faults may be null (no fault plan).
  RecordManager(RecordManagerConfig config, FaultPlan* faults);
  ~RecordManager();  // closes every file still open
  RecordManager(const RecordManager&) = delete;
  RecordManager& operator=(const RecordManager&) = delete;

  RecordManagerConfig& config() { return config_; }
  // False when the manager is switched off (the engine's "not loaded" test).
  bool Loaded() const { return config_.loaded; }

  [[nodiscard]] uint16_t Version(RecordVersion* version);
  // name: a DOS name (resolved in any letter case, ending at its first NUL byte). owner: the
  // owner name, ignored for a file without one. On success *handle is the new handle.
  [[nodiscard]] uint16_t Open(std::string_view name, std::string_view owner, int8_t mode,
                              RecordHandle* handle);
  [[nodiscard]] uint16_t Stat(RecordHandle handle, RecordFileStat* stat);
  // The reads copy the record into data and set *length to its length. A record longer than
  // data gives kBufferShort: nothing is copied, *length is the record's length, and the record
  // still becomes the current one (the order goes on after it).
  [[nodiscard]] uint16_t StepNext(RecordHandle handle, std::span<uint8_t> data, uint32_t* length);
  [[nodiscard]] uint16_t GetGreaterOrEqual(RecordHandle handle, uint8_t key_number,
                                           std::span<const uint8_t> value, std::span<uint8_t> data,
                                           uint32_t* length, RecordKey* key);
  [[nodiscard]] uint16_t GetNext(RecordHandle handle, uint8_t key_number, std::span<uint8_t> data,
                                 uint32_t* length, RecordKey* key);
  // The current record's place in the physical order, from 1.
  [[nodiscard]] uint16_t GetPosition(RecordHandle handle, uint32_t* position);
  [[nodiscard]] uint16_t Close(RecordHandle handle);

  // Number of files now open.
  int OpenCount() const;

 private:
  // kOk, or the answer for a manager switched off or a call the fault plan fails.
  uint16_t Enter(RecordOp op);
  RecordFile* Find(RecordHandle handle);

  RecordManagerConfig config_;
  FaultPlan* faults_;
  std::vector<std::unique_ptr<RecordFile>> files_;  // by handle - 1; null where none is open
};

}  // namespace platform
