// What the output folder offers the other folders: the writing pass of the run sequence, the
// writer that the merges write through, the sink the duplicate filter writes into, and the
// result memory files written at termination.
//
// Order within one final output: OpenFinalOutput (prompt, open, header) -> PutFinalRecord per
// record -> EndFinalRecords -> FlushOutputBuffer -> FinishOutputFile -> CloseOutputFile. A work
// file: OpenWorkOutput -> PutWorkBytes -> FlushOutputBuffer -> CloseOutputFile. After a
// failure the output is only closed (CloseLeftOpen, services.h), never finished.
#pragma once

#include <cstdint>
#include <string>

#include "engine/state/output_sink.h"
#include "engine/state/work_area.h"

namespace engine {

// The writing pass: the records of the load to ctx.frame.destination (the output or a new
// work file), in table order.
[[nodiscard]] bool WritingPass(WorkArea& ctx);

// Opens the final output of the request: the prompt (PAUS), the file, then the OUTF header or,
// when header_due, the copy of the HeaderFile.
[[nodiscard]] bool OpenFinalOutput(WorkArea& ctx, bool header_due);
// Creates this call's work file of the given suffix (CreateWorkFile: a new file, under a
// fresh base name when another job holds the name) for records in work-file layout.
[[nodiscard]] bool OpenWorkOutput(WorkArea& ctx, char suffix);
// The same for a name made by WorkFileName, whose last character is the suffix.
[[nodiscard]] inline bool OpenWorkOutput(WorkArea& ctx, const std::string& name) {
  return OpenWorkOutput(ctx, name.back());
}
// OUTF needs a fixed output record length for its header: 247 when the OUTREC list has a
// rest-of-record item. Known from the command text, so checked before any file is made.
[[nodiscard]] bool CheckOutputHeaderLength(WorkArea& ctx);

// Builds the output record (OUTREC) into the buffer and counts it; 315 when it is longer than
// the whole buffer, or the flush statuses.
[[nodiscard]] bool PutOutputRecord(WorkArea& ctx, const uint8_t* record, uint16_t length,
                                   uint32_t rrn, uint32_t rba, uint32_t dup_count);
// A record of the final output: through the filter the frame handed the writer
// (ctx.output.filter), else built and put into the buffer at once.
[[nodiscard]] inline bool PutFinalRecord(WorkArea& ctx, const uint8_t* record, uint16_t length,
                                         uint32_t rrn, uint32_t rba) {
  const FinalRecordFilter& filter = ctx.output.filter;
  if (filter.offer != nullptr) return filter.offer(ctx, record, length, rrn, rba);
  return PutOutputRecord(ctx, record, length, rrn, rba, 0);
}
// After the last record of the final output: what the filter still holds is written.
[[nodiscard]] inline bool EndFinalRecords(WorkArea& ctx) {
  return ctx.output.filter.end == nullptr || ctx.output.filter.end(ctx);
}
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

// The sink through which the duplicate filter writes the records it keeps: PutOutputRecord.
// One for the process; it keeps no state of its own.
OutputSink& FinalOutputSink();

// Writes SRMCOUNT.MEM and SRMSTAT.MEM (one numeric memory variable each, 41 bytes) with the
// records written and the status as they are now. A failure shows one console message and
// never changes the status.
void WriteResultMemoryFiles(WorkArea& ctx);

}  // namespace engine
