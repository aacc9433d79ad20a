// The output file, its buffer and what its end still needs: the handle of the open output (the
// final output or a work file), the fill of the output buffer, how the file was opened, and
// what the final output's records pass through. Reset at the start of every call with the rest
// of the work area.
#pragma once

#include <cstdint>

namespace engine {

struct WorkArea;

// What each record of the final output passes through before the writer builds it. The frame
// hands the writer the duplicate filter here when the call uses one; without it (offer null)
// every record is written. offer takes one record and writes what it keeps; end, after the
// last record, writes what it still holds. Both return false with the status set.
struct FinalRecordFilter {
  bool (*offer)(WorkArea& ctx, const uint8_t* record, uint16_t length, uint32_t rrn,
                uint32_t rba) = nullptr;
  bool (*end)(WorkArea& ctx) = nullptr;
};

struct OutputState {
  uint16_t handle = 0;        // handle of the open output
  bool open = false;          // an output is open
  bool to_work_file = false;  // the open output is a work file (or the "X" file)
  int8_t work_slot = -1;      // ... and its slot, whose bytes_written (frame) the flushes add to
  bool final_output = false;  // the open output is the final output file

  // The output buffer: the I/O buffer of the work memory, valid from the allocation until the
  // release at termination.
  uint8_t* buffer = nullptr;
  uint32_t buffer_size = 0;   // its size in bytes
  uint32_t fill = 0;          // bytes now in the buffer

  uint16_t work_prefix = 0;    // 0, 4 or 8: RRN and RBA in front of each work-file record
  uint16_t record_prefix = 0;  // 2 for MS, MI2 and variable RIP records, else 0

  uint64_t start_length = 0;    // length of the file before this call's first byte (APPE)
  bool cut_at_end = false;      // DISP: the file is cut behind the last byte written
  bool header_written = false;  // a header (OUTF or the retained one) leads the file

  FinalRecordFilter filter;  // set by the frame for the whole call
};

}  // namespace engine
