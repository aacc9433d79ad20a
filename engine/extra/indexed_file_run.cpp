// The indexed-file run of FileType BT: the records come from the record manager instead of
// the reading phase, go through the record-level sort (which selects and sorts them with
// their 8-byte prefix in front, unseen by keys and conditions), and are
// taken back into the output as FIX records, through the duplicate filter and the OUTREC
// list with the record number and position of their prefix. No end mark, no header count.
#include <cstring>

#include "engine/extra/extra_runs.h"
#include "engine/extra/indexed_file.h"
#include "engine/output/output.h"
#include "engine/reclevel/record_sort.h"

namespace engine {

namespace {

uint32_t Little32(const uint8_t* in) {
  return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

// Takes the sorted records into the output, opened after the first take (the take may still
// write a run through the I/O buffer that the output then uses). 231 when the output's close
// fails.
bool WriteTakenRecords(WorkArea& ctx) {
  const MemoryArea& area = ctx.memory.tag_area;
  TakeTarget target{area.data, area.bytes(), 0};
  bool opened = false;
  for (;;) {
    const TakeResult result = TakeRecord(ctx, &target);
    if (result == TakeResult::kFailed) return false;
    if (!opened) {
      if (!OpenFinalOutput(ctx, false)) return false;
      opened = true;
      // The count is the output's: the runs the sort wrote counted their records too.
      ctx.frame.records_written = 0;
    }
    if (result == TakeResult::kNoneLeft) break;
    const uint8_t* record = target.data;
    if (!PutFinalRecord(ctx, record + kIndexedPrefix,
                        static_cast<uint16_t>(target.length - kIndexedPrefix), Little32(record),
                        Little32(record + 4))) {
      return false;
    }
  }
  return EndFinalRecords(ctx) && FlushOutputBuffer(ctx) &&
         CloseOutputFile(ctx, Status::kMergeOutputClose);
}

}  // namespace

bool IndexedFileRun(WorkArea& ctx) {
  SortSettings& s = ctx.settings;
  // Positions and field numbers of the command text count in the record's data: the sort
  // locates keys and conditions past the prefix.
  s.record_level_skip = kIndexedPrefix;
  // The duplicate filter and the OUTREC list work on the output's side, on the records
  // without their prefix; the sort only selects and sorts.
  if (!StartRecordSort(ctx, RecordSortSteps{.select = true, .filter = false, .outrec = false})) {
    return false;
  }
  bool ok = ReadIndexedFiles(ctx);
  if (ok) {
    // The output is written as FIX records: no terminator, no end mark. Numbered fields of the
    // duplicate keys and the OUTREC list run to the record's end, as they did in the sort.
    s.file_type = FileType::kFix;
    s.terminator_count = 0;
    ok = WriteTakenRecords(ctx);
  }
  // The first status set stays; on success the sort has no file left to delete.
  const SortStatus status = ctx.status;
  if (!EndRecordSort(ctx) && status != Status::kOk) ctx.status = status;
  return ok && ctx.status == Status::kOk;
}

}  // namespace engine
