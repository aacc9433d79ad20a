// The record-level sort (record_sort.h): passed records are stored behind their 2-byte length in
// the storage chunks, a full memory load is selected, sorted and written to a run (or, without
// SORT, to the one work file that collects every load), and the takes read the sorted records
// back from memory when no run was written, else from the merge of the runs, through the
// duplicate filter when the caller leaves that to the sort.
#include "engine/reclevel/record_sort.h"

#include <cstring>

#include "engine/memory/work_memory.h"
#include "engine/merge/merge.h"
#include "engine/output/outrec_builder.h"
#include "engine/output/output.h"
#include "engine/select/select.h"
#include "engine/services/services.h"
#include "engine/sort/dup_filter.h"
#include "engine/sort/sort.h"
#include "platform/machine.h"

namespace engine {

namespace {

constexpr uint32_t kLengthBytes = 2;  // the stored length in front of each record's data

// For the span of one function: the settings say the record-level layout (keys and fields
// in the data, runs read back as MS records), and the caller's file type and layout return
// afterwards.
class RecordLayout {
 public:
  explicit RecordLayout(SortSettings& s)
      : s_(s), record_level_(s.record_level), file_type_(s.file_type) {
    s.record_level = true;
    s.file_type = FileType::kMs;
  }
  ~RecordLayout() {
    s_.record_level = record_level_;
    s_.file_type = file_type_;
  }
  RecordLayout(const RecordLayout&) = delete;
  RecordLayout& operator=(const RecordLayout&) = delete;

 private:
  SortSettings& s_;
  bool record_level_;
  FileType file_type_;
};

bool Selection(const SortSettings& s) { return s.Given(Command::kIncl) || s.Given(Command::kOmit); }

bool Filtering(const WorkArea& ctx) {
  return ctx.record_level.steps.filter && DuplicatesActive(ctx.settings);
}

bool OutrecApplies(const WorkArea& ctx) {
  return ctx.record_level.steps.outrec && OutrecInForce(ctx.settings);
}

// The bytes in front of each entry of a run: the RRN and RBA as the call needs them.
uint16_t RunPrefix(const SortSettings& s) {
  return static_cast<uint16_t>((s.need_rrn ? 4 : 0) + (s.need_rba ? 4 : 0));
}

bool FirstChunk(WorkArea& ctx) {
  switch (FirstStorageChunk(ctx)) {
    case ChunkResult::kTaken:
      return true;
    case ChunkResult::kNoneLeft:
      return Fail(ctx, Status::kNoStorageChunk);
    case ChunkResult::kFailed:
      return false;
  }
  return false;
}

// The load in table order into the open work file: a run in work-file layout, or, without
// SORT, the single work file's records as they leave the sort (through the output list).
bool WriteRows(WorkArea& ctx, bool run) {
  const RecordTable& table = ctx.memory.table;
  const bool outrec = OutrecApplies(ctx);
  for (uint32_t k = 0; k < table.count; ++k) {
    const uint8_t* record = ReachRecord(ctx, table.ref[k], 0);
    const uint16_t length = table.length[k];
    const uint32_t rrn = table.rrn[k];
    bool ok;
    if (run) {
      ok = PutWorkRecord(ctx, record, length, rrn, 0);
    } else if (outrec) {
      ok = PutOutputRecord(ctx, record, length, rrn, 0, 0);
    } else {
      ok = PutWorkBytes(ctx, record, length);
    }
    if (!ok) return false;
  }
  return true;
}

// Writes the processed load: with SORT to a new run, otherwise into the single work file,
// opened by the first load and left open for the next.
bool WriteLoad(WorkArea& ctx) {
  RecordLevelState& rl = ctx.record_level;
  FrameState& frame = ctx.frame;
  rl.io_buffer_used = true;
  if (!ctx.settings.Given(Command::kSort)) {
    if (!rl.single_file_open) {
      if (!OpenWorkOutput(ctx, WorkFileName(ctx, kSuffixChars[0]))) return false;
      rl.single_file_open = true;
      frame.run_count = 1;
    }
    return WriteRows(ctx, false);
  }
  if (ctx.memory.table.count == 0) return true;
  if (!OpenWorkOutput(ctx, WorkFileName(ctx, kSuffixChars[frame.run_count]))) return false;
  ++frame.run_count;
  if (!WriteRows(ctx, true) || !FlushOutputBuffer(ctx)) return false;
  if (!CloseOutputFile(ctx, Status::kOutputCloseInMemory)) return false;
  if (!rl.input_ended && frame.run_count >= frame.handle_budget) return IntermediateMerge(ctx);
  return true;
}

// Processing a memory load: selection, the sort, and then either the takes go down the
// table (the input has ended, nothing was written, and no output list waits for the records)
// or the load is written and the storage starts afresh.
bool ProcessLoad(WorkArea& ctx) {
  const SortSettings& s = ctx.settings;
  RecordLevelState& rl = ctx.record_level;
  if (rl.steps.select && Selection(s)) SelectRecords(ctx);
  if (s.Given(Command::kSort)) SortMemoryLoad(ctx);
  if (rl.input_ended && ctx.frame.run_count == 0 &&
      (s.Given(Command::kSort) || !OutrecApplies(ctx))) {
    rl.from_memory = true;
    rl.next_row = 0;
    return true;
  }
  if (!WriteLoad(ctx)) return false;
  ctx.memory.table.count = 0;
  return FirstChunk(ctx);
}

// Stores the record at the free position of the current chunk, moving on to the next chunk
// and, when memory is full, processing the load first. False with the status set.
bool Store(WorkArea& ctx, const uint8_t* data, uint32_t n) {
  WorkMemory& mem = ctx.memory;
  RecordTable& table = mem.table;
  const uint32_t needed = n + kLengthBytes;
  if (table.count >= table.capacity && !ProcessLoad(ctx)) return false;
  while (mem.current.size - mem.current.fill < needed) {
    switch (NextStorageChunk(ctx)) {
      case ChunkResult::kTaken:
        continue;
      case ChunkResult::kFailed:
        return false;
      case ChunkResult::kNoneLeft:
        break;
    }
    // No chunk is left: a record that not even the empty storage holds is refused.
    if (table.count == 0) return Fail(ctx, Status::kRecordTooLong);
    if (!ProcessLoad(ctx)) return false;
  }
  CurrentChunk& cur = mem.current;
  uint8_t* at = cur.data + cur.fill;
  at[0] = static_cast<uint8_t>(n);
  at[1] = static_cast<uint8_t>(n >> 8);
  if (n != 0) std::memcpy(at + kLengthBytes, data, n);
  const uint32_t k = table.count;
  table.ref[k] = {static_cast<uint16_t>(cur.fill), cur.base};
  table.length[k] = static_cast<uint16_t>(needed);
  table.rrn[k] = ctx.record_level.records_passed;
  if (table.rba != nullptr) table.rba[k] = 0;
  table.count = k + 1;
  cur.fill += needed;
  return true;
}

// The take's target receives the data bytes of a stored record; one that does not fit is
// kept whole for the next take, and the take answers 315. Never fails: the filter that
// delivers a record goes on with its own work as after any write.
bool Deliver(WorkArea& ctx, const uint8_t* record, uint16_t length) {
  RecordLevelState& rl = ctx.record_level;
  const uint8_t* data = record + kLengthBytes;
  const uint16_t n = length >= kLengthBytes ? static_cast<uint16_t>(length - kLengthBytes) : 0;
  TakeTarget& target = *rl.target;
  rl.delivered = true;
  target.length = n;
  if (n > target.capacity) {
    rl.pending.assign(data, data + n);
    rl.has_pending = true;
    return true;
  }
  if (n != 0) std::memcpy(target.data, data, n);
  return true;
}

// The duplicate filter writes what it keeps into the take's target.
class TakeSink final : public OutputSink {
 public:
  bool Put(WorkArea& ctx, const uint8_t* record, uint16_t length, uint32_t, uint32_t,
           uint32_t) override {
    return Deliver(ctx, record, length);
  }
};

TakeSink& TheTakeSink() {
  static TakeSink sink;
  return sink;
}

// One sorted record offered on the way out: through the filter, or straight to the target.
bool Offer(WorkArea& ctx, const uint8_t* record, uint16_t length, uint32_t rrn) {
  if (Filtering(ctx)) return DupOffer(ctx, record, length, rrn, 0);
  return Deliver(ctx, record, length);
}

// The first take: the input ends, the last load is processed, and the runs (or the single
// work file) are opened for reading.
bool BeginTaking(WorkArea& ctx) {
  RecordLevelState& rl = ctx.record_level;
  rl.first_take_done = true;
  if (!ProcessLoad(ctx)) return false;
  if (rl.from_memory) return true;
  if (rl.single_file_open) {
    rl.single_file_open = false;
    if (!FlushOutputBuffer(ctx) || !CloseOutputFile(ctx, Status::kOutputCloseInMemory)) {
      return false;
    }
  }
  if (ctx.frame.run_count == 0) return true;
  // The single work file holds finished records without a prefix.
  const uint16_t prefix = ctx.settings.Given(Command::kSort) ? RunPrefix(ctx.settings) : 0;
  if (!OpenRunReader(ctx, prefix)) return false;
  rl.runs_open = true;
  return true;
}

// The next sorted record offered until one reaches the target; at the end the filter gives
// up what it holds. *none: nothing reached the target and nothing is left.
bool NextDelivered(WorkArea& ctx, bool* none) {
  RecordLevelState& rl = ctx.record_level;
  RecordTable& table = ctx.memory.table;
  *none = false;
  while (!rl.delivered) {
    if (rl.from_memory) {
      if (rl.next_row < table.count) {
        const uint32_t k = rl.next_row++;
        if (!Offer(ctx, ReachRecord(ctx, table.ref[k], 0), table.length[k], table.rrn[k])) {
          return false;
        }
        continue;
      }
    } else if (rl.runs_open) {
      RunRecord record;
      bool got = false;
      if (!NextRunRecord(ctx, &record, &got)) return false;
      if (got) {
        if (!Offer(ctx, record.data, record.length, record.rrn)) return false;
        continue;
      }
      rl.runs_open = false;
      if (!CloseRunReader(ctx)) return false;
    }
    // No record left: what the filter still holds is its last word.
    rl.exhausted = true;
    if (Filtering(ctx) && !DupEnd(ctx)) return false;
    *none = !rl.delivered;
    return true;
  }
  return true;
}

}  // namespace

bool StartRecordSort(WorkArea& ctx, RecordSortSteps steps) {
  RecordLevelState& rl = ctx.record_level;
  rl = RecordLevelState{};
  rl.active = true;
  rl.steps = steps;
  if (Filtering(ctx)) ctx.dup.sink = &TheTakeSink();
  ctx.memory.table.count = 0;
  return FirstChunk(ctx);
}

bool PassRecord(WorkArea& ctx, const uint8_t* data, uint32_t n) {
  RecordLevelState& rl = ctx.record_level;
  if (!rl.active) return Fail(ctx, Status::kRecordLevelInactive);
  if (rl.input_ended) return Fail(ctx, Status::kRecordLevelOrder);
  RecordLayout layout(ctx.settings);
  ++rl.records_passed;
  return Store(ctx, data, n);
}

TakeResult TakeRecord(WorkArea& ctx, TakeTarget* target) {
  RecordLevelState& rl = ctx.record_level;
  if (!rl.active) {
    (void)Fail(ctx, Status::kRecordLevelInactive);
    return TakeResult::kFailed;
  }
  if (rl.take_failure != Status::kOk) {
    (void)Fail(ctx, rl.take_failure);
    return TakeResult::kFailed;
  }
  rl.input_ended = true;
  rl.target = target;
  rl.delivered = false;
  target->length = 0;
  if (rl.has_pending) {
    // The record a take before had no room for comes first; that take's 315 is over.
    if (ctx.status == Status::kOutputRecordTooLong) ctx.status = Status::kOk;
    const auto n = static_cast<uint16_t>(rl.pending.size());
    target->length = n;
    if (n > target->capacity) {
      (void)Fail(ctx, Status::kOutputRecordTooLong);
      return TakeResult::kFailed;
    }
    if (n != 0) std::memcpy(target->data, rl.pending.data(), n);
    rl.has_pending = false;
    rl.pending.clear();
    return TakeResult::kRecord;
  }
  if (rl.exhausted) return TakeResult::kNoneLeft;
  RecordLayout layout(ctx.settings);
  bool none = false;
  if ((!rl.first_take_done && !BeginTaking(ctx)) || !NextDelivered(ctx, &none)) {
    // A failure here leaves the sort unusable (wanting room is no failure of the sort).
    rl.take_failure = ctx.status;
    return TakeResult::kFailed;
  }
  if (rl.has_pending) {
    (void)Fail(ctx, Status::kOutputRecordTooLong);
    return TakeResult::kFailed;
  }
  return none ? TakeResult::kNoneLeft : TakeResult::kRecord;
}

bool EndRecordSort(WorkArea& ctx) {
  RecordLevelState& rl = ctx.record_level;
  if (!rl.active) return true;
  rl.active = false;
  rl.runs_open = false;
  rl.single_file_open = false;
  ctx.merge.stepwise = false;
  // Open files are closed first, so that every work file can be deleted.
  CloseLeftOpen(ctx);
  ctx.frame.run_count = 0;
  return DeleteWorkFiles(ctx) || Fail(ctx, Status::kWorkFileDelete);
}

}  // namespace engine
