// The engine's record-level entry: a program sorts records it supplies itself and takes the
// sorted records back one at a time, without input or output files. One call per step, each
// with a RecordLevelRequest: function 1 starts a sort with a command text, 2 passes one record,
// 3 takes one record, 4 ends the sort early. The status word is written at the end of every
// call.
//
// Legal order: 1, then 2 any number of times, then 3 until it answers 1 (kNoRecordLeft);
// 4 at any point after 1 abandons the sort. 2 or 3 in the wrong state answer 261 or 262 and
// end the sort. Not reentrant, and one sort at a time: a new function 1 abandons nothing, it
// starts afresh (end an unfinished sort with 4 first).
//
// The records: each record is kept as its 2-byte length and its data, so positions in the
// keys, conditions and duplicate keys of the command text count from the first data byte and
// field numbers are found in the data. Commands that would change that layout (FILETYPE other
// than MS, RECO) and the file-to-file commands (ADDR, BYPA, KEYO, LIMI/LAST, MERG, OPEN, ORIG,
// OUTF) are refused at function 1 with their combination status (10000 + 100 * a + b, where
// the record-level entry is number 17); SORT with OUTREC is 11517.
//
// Choices of this entry:
//  - Takes after the status-1 take answer 1 again and do nothing else.
//  - Duplicate processing (DUPO, DUPE, DUPI, DUPS) without SORT is refused at function 1 with
//    kRecordLevelDupWithoutSort (11752, the record-level entry with the duplicate commands'
//    number 52): without SORT the filter would release records while records are being
//    passed, with no take to receive them. SUM without SORT is 257 as at every entry.
//  - Function 3 reads the length word before it writes it: it holds the size of the caller's
//    buffer. A record longer than that is not returned: status 315, the length word receives
//    the record's length, nothing is written into the buffer, and the record stays the next
//    one to take, so that a take with a buffer large enough gets it. Other failures of a take
//    repeat at every later take; function 4 still cleans up.
//  - A failure of function 1 or 2 ends the sort: its work files are deleted and its memory
//    given back before the status is returned.
//
// Statuses: 0 success (function 3: a record was returned), 1 no record left, 245 a record does
// not fit into the empty work memory, 260 a function code other than 1 to 4, 261 function 2 or
// 3 without an active sort, 262 function 2 after function 3, 312 a work file cannot be
// deleted, 315 the record is longer than the caller's buffer, and the statuses of
// initialisation, parsing, memory, selection, work files and merging.
//
// Example (the C++ face below does the same with less ceremony):
//   engine::RecordSorter sorter;
//   if (sorter.Start("S(1,5,C,A)") != 0) ...;
//   for (const std::string& line : lines) sorter.Pass(std::as_bytes(std::span(line)));
//   std::array<std::byte, 4096> buffer;
//   uint16_t length = 0;
//   while (sorter.Take(buffer, &length) == 0) Use(buffer.data(), length);
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "nglist/status.h"

namespace platform {
class Machine;
}

namespace engine {

namespace RecordLevelFunction {
inline constexpr uint16_t kStart = 1;
inline constexpr uint16_t kPass = 2;
inline constexpr uint16_t kTake = 3;
inline constexpr uint16_t kEnd = 4;
}  // namespace RecordLevelFunction

struct RecordLevelRequest {
  uint16_t function = 0;  // RecordLevelFunction
  // Function 1: the command text; 2: the record to pass; 3: the buffer that receives a record.
  void* data = nullptr;
  // Function 1: the command text's length; 2: the record's length; 3: on entry the buffer's
  // size, on return the record's length. Not used by function 4.
  uint16_t* length = nullptr;
  uint16_t* status = nullptr;  // written at the end of every call
};

// One step of the record-level sort on the process's default machine.
void RecordLevelCall(const RecordLevelRequest& request);
// The same on a given machine (tests); the machine of function 1 serves the whole sort.
void RecordLevelCall(const RecordLevelRequest& request, platform::Machine& machine);

// A sort through the record-level entry, for programs that link the engine. Every function
// makes one call of the entry and returns its status as it is; nothing is retried or hidden.
// The destructor ends (function 4) a sort that was started and has not answered 1 or failed
// in a way that ended it, so that a caller that stops early leaves no work files behind.
// Records are copied once each way, as the entry copies them: into the engine's memory when
// passed, into the caller's buffer when taken. Not copyable; one at a time per process.
class RecordSorter {
 public:
  RecordSorter() = default;
  // A sorter on a given machine (tests).
  explicit RecordSorter(platform::Machine& machine) : machine_(&machine) {}
  ~RecordSorter();
  RecordSorter(const RecordSorter&) = delete;
  RecordSorter& operator=(const RecordSorter&) = delete;

  // Function 1 with the command text (at most 65,535 bytes).
  SortStatus Start(std::string_view command);
  // Function 2: one record. A record longer than 65,535 bytes is not passed at all: 245, and
  // the sort goes on as before.
  SortStatus Pass(std::span<const std::byte> record);
  // Function 3 into `buffer` (its first 65,535 bytes at most); *length receives the record's
  // length (with 315: the length the buffer would need).
  SortStatus Take(std::span<std::byte> buffer, uint16_t* length);
  // Function 4.
  SortStatus End();

 private:
  SortStatus Call(uint16_t function, void* data, uint16_t* length);

  platform::Machine* machine_ = nullptr;  // null: the default machine
  bool open_ = false;                     // started, and not yet finished or ended
};

}  // namespace engine
