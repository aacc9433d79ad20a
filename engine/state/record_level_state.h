// The record-level sort's state between its calls: which steps the caller leaves to the sort,
// how far the passing and taking have come, and where the sorted records are taken from. The
// records themselves are in the work memory's storage and RecordTable, or in the runs.
#pragma once

#include <cstdint>
#include <vector>

namespace engine {

// Where a take puts the record it returns: the data bytes (without the stored 2-byte length)
// into `data`, which holds `capacity` bytes, and their number into `length`.
struct TakeTarget {
  uint8_t* data = nullptr;
  uint32_t capacity = 0;
  uint16_t length = 0;
};

// What the sort does itself. The public entry leaves all of it to the sort; the tag run
// selects and filters the full records on its own way in and out, and its tags never take
// an output list.
struct RecordSortSteps {
  bool select = true;  // INCL or OMIT on each memory load
  bool filter = true;  // the duplicate filter (and SUM) on the way out
  bool outrec = true;  // without SORT: the OUTREC list on the single work file
};

struct RecordLevelState {
  bool active = false;    // record-level mode: a sort is started and not ended
  bool finished = false;  // the status-1 take has finished the sort (public entry)
  RecordSortSteps steps;

  uint32_t records_passed = 0;    // the input record counter: the RRN of each passed record
  bool input_ended = false;       // a take has come: nothing more may be passed
  bool first_take_done = false;   // the last memory load has been processed
  bool from_memory = false;       // no run was written: the takes go down the RecordTable
  uint32_t next_row = 0;          // from memory: the row the next take looks at
  bool runs_open = false;         // the takes read the merge of the runs
  bool single_file_open = false;  // without SORT: the one work file is being written
  bool exhausted = false;         // nothing is left: the filter has given up its last record
  // The sort has written through the I/O buffer since the caller last looked (a run, the
  // single work file, an intermediate merge): a caller reading its input through that buffer
  // must read it again.
  bool io_buffer_used = false;

  // The take in progress: where a record goes, and whether one went there. The target is the
  // caller's, good only while the TakeRecord that set it runs.
  TakeTarget* target = nullptr;
  bool delivered = false;
  // The status of a take that failed (other than for want of room): every later take
  // answers it again.
  uint16_t take_failure = 0;
  // A record that did not fit the target of its take: kept whole for the next take.
  std::vector<uint8_t> pending;
  bool has_pending = false;
};

}  // namespace engine
