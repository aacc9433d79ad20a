// The output file, its buffer and what its end still needs: the handle of the open output (the
// final output or a work file), the fill of the output buffer, and how the file was opened.
// Reset at the start of every call with the rest of the work area.
#pragma once

#include <cstdint>

#include "engine/state/output_sink.h"

namespace engine {

// The sink through which the duplicate filter (and the writer itself) puts records of the
// final output: PutOutputRecord.
class OutputWriterSink : public OutputSink {
 public:
  [[nodiscard]] bool Put(WorkArea& ctx, const uint8_t* record, uint16_t length, uint32_t rrn,
                         uint32_t rba, uint32_t dup_count) override;
};

struct OutputState {
  uint16_t handle = 0;        // handle of the open output
  bool open = false;          // an output is open
  bool to_work_file = false;  // the open output is a work file (or the "X" file)
  bool final_output = false;  // the open output is the final output file

  uint8_t* buffer = nullptr;  // the output buffer: the I/O buffer of the work memory
  uint32_t buffer_size = 0;   // its size in bytes
  uint32_t fill = 0;          // bytes now in the buffer

  uint16_t work_prefix = 0;    // 0, 4 or 8: RRN and RBA in front of each work-file record
  uint16_t record_prefix = 0;  // 2 for MS, MI2 and variable RIP records, else 0

  uint64_t start_length = 0;    // length of the file before this call's first byte (APPE)
  bool cut_at_end = false;      // DISP: the file is cut behind the last byte written
  bool header_written = false;  // a header (OUTF or the retained one) leads the file

  OutputWriterSink sink;  // ctx.dup.sink points here while the final output is written
};

}  // namespace engine
