// Output writing: opening the final output (APPE, DISP or a plain create, after the PAUS
// prompt) or a new work file, the header in front of the first record (OUTF or the retained
// input header), the output buffer and its flush, the end marks and the header count, and the
// records-written count. The writing pass and the merges use these operations alike.
//
// Order within one final output: OpenFinalOutput (prompt, open, header) -> PutOutputRecord per
// record (through the duplicate filter) -> FlushOutputBuffer -> FinishOutputFile ->
// CloseOutputFile. A work file: OpenWorkOutput -> PutWorkRecord / PutWorkBytes ->
// FlushOutputBuffer -> CloseOutputFile. After a failure the output is only closed
// (CloseOutputs), never finished.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/state/work_area.h"

namespace engine {

// Opens or creates a file for output and returns its handle. final_output: the output file of
// the request (APPE, DISP and the OPEN mode apply); otherwise a work file, always created new
// (a name that is taken fails). Failure: status 210 (351 when APPE cannot position).
[[nodiscard]] bool OpenOutputFile(WorkArea& ctx, const std::string& name, bool final_output,
                                  uint16_t* handle);

// The PAUS prompt, shown at most once per call, just before the final output is created.
void ShowPausePrompt(WorkArea& ctx);

// Opens the final output of the request: the prompt (PAUS), the file, then the OUTF header or,
// when header_due, the copy of the HeaderFile. Sets ctx.dup.sink to the writer.
[[nodiscard]] bool OpenFinalOutput(WorkArea& ctx, bool header_due);
// Creates the work file of the given name for records in work-file layout.
[[nodiscard]] bool OpenWorkOutput(WorkArea& ctx, const std::string& name);

// The 6-byte OUTF header: the fixed output length big-endian, then four zero bytes (the count
// goes to bytes 4 and 5 when the file is finished). 247 without a fixed length, 303 on a
// write failure.
[[nodiscard]] bool WriteOutputHeader(WorkArea& ctx);
// Copies the HeaderFile into the output (301 open, 302 read, 303 write, 304 close).
[[nodiscard]] bool CopyHeaderFile(WorkArea& ctx);

// Builds the output record (OUTREC) into the buffer and counts it; 315 when it is longer than
// the whole buffer, or the flush statuses.
[[nodiscard]] bool PutOutputRecord(WorkArea& ctx, const uint8_t* record, uint16_t length,
                                   uint32_t rrn, uint32_t rba, uint32_t dup_count);
// A record in work-file layout: the RRN and RBA prefix as the call needs them, then the stored
// bytes; counted like any record.
[[nodiscard]] bool PutWorkRecord(WorkArea& ctx, const uint8_t* record, uint16_t length,
                                 uint32_t rrn, uint32_t rba);
// Bytes already in work-file layout (prefix and record), as a merge pass copies them.
[[nodiscard]] bool PutWorkBytes(WorkArea& ctx, const uint8_t* bytes, uint32_t length);

// The terminate-key check, then one write of the buffer (241 DOS error, 240 disk full).
[[nodiscard]] bool FlushOutputBuffer(WorkArea& ctx);
// Final output only: the end marks of the format (321), the cut behind them after DISP, and
// the record count in the header (319).
[[nodiscard]] bool FinishOutputFile(WorkArea& ctx);
// Closes the open output; failure_status when the close fails.
[[nodiscard]] bool CloseOutputFile(WorkArea& ctx, SortStatus failure_status);

// True when the duplicate filter is in use for the final output.
bool DuplicatesActive(const SortSettings& settings);

}  // namespace engine
