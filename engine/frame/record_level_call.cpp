// The record-level entry (nglist/record_level.h): functions 1 to 4 over the record-level sort
// of engine/reclevel, on a work area of its own that lives from one call to the next, and the
// RecordSorter face over the same calls. Function 1 prepares the work area as every call does
// (initialisation, the parse in the fixed record layout, work memory); the sort's end, by the
// last take, by function 4 or by a failure that ends it, is the call's termination.
#include "nglist/record_level.h"

#include <algorithm>

#include "engine/command/command.h"
#include "engine/extra/sum_fields.h"
#include "engine/frame/run_sequence.h"
#include "engine/memory/work_memory.h"
#include "engine/reclevel/record_sort.h"
#include "engine/state/work_area.h"
#include "platform/machine.h"

namespace engine {

namespace {

struct Entry {
  WorkArea ctx;
  // The request the work area is reset with: the command text for function 1's parse only.
  SortRequest request;
};

Entry& TheEntry() {
  static Entry* entry = new Entry;
  return *entry;
}

// The fixed layout of every record: its 2-byte length and its data (the MS format).
void SelectRecordLayout(SortSettings& s) {
  s.record_level = true;
  s.file_type = FileType::kMs;
  s.file_type_given.fill(false);
  s.file_type_given[static_cast<int>(FileType::kMs)] = true;
}

// The sort ends: work files deleted when asked (a deletion that fails is 312), then the
// termination of every call (files left open, memory given back). The first status set stays.
void EndSort(WorkArea& ctx, bool delete_files) {
  const SortStatus before = ctx.status;
  if (delete_files && !EndRecordSort(ctx) && before != Status::kOk) ctx.status = before;
  ctx.record_level.active = false;
  Terminate(ctx);
}

SortStatus Start(Entry& e, platform::Machine& machine, const RecordLevelRequest& r) {
  const uint16_t length = r.length != nullptr ? *r.length : 0;
  const char* text = static_cast<const char*>(r.data);
  e.request = SortRequest{};
  e.request.command = text != nullptr ? std::string_view(text, length) : std::string_view{};
  WorkArea& ctx = e.ctx;
  ctx.Reset(&machine, &e.request);
  const bool ok = [&] {
    if (!Initialise(ctx)) return false;
    SelectRecordLayout(ctx.settings);
    if (!ParseCommandText(ctx)) return false;
    if (!AllocateWorkMemory(ctx)) return false;
    ctx.dup.fold = FoldSumFields;
    return StartRecordSort(ctx, RecordSortSteps{});
  }();
  // The text is the caller's and is read at this call only.
  e.request.command = {};
  if (!ok) EndSort(ctx, false);
  return ctx.status;
}

SortStatus Pass(WorkArea& ctx, const RecordLevelRequest& r) {
  if (!ctx.record_level.active) return Status::kRecordLevelInactive;
  const uint16_t length = r.length != nullptr ? *r.length : 0;
  if (!PassRecord(ctx, static_cast<const uint8_t*>(r.data), length)) {
    EndSort(ctx, true);
    return ctx.status;
  }
  return Status::kOk;
}

SortStatus Take(WorkArea& ctx, const RecordLevelRequest& r) {
  RecordLevelState& rl = ctx.record_level;
  if (rl.finished) return Status::kNoRecordLeft;
  if (!rl.active) return Status::kRecordLevelInactive;
  TakeTarget target{static_cast<uint8_t*>(r.data), r.length != nullptr ? *r.length : 0u, 0};
  if (target.data == nullptr) target.capacity = 0;
  const TakeResult result = TakeRecord(ctx, &target);
  if (r.length != nullptr && result != TakeResult::kNoneLeft) *r.length = target.length;
  switch (result) {
    case TakeResult::kRecord:
      return Status::kOk;
    case TakeResult::kFailed:
      return ctx.status;
    case TakeResult::kNoneLeft:
      break;
  }
  if (r.length != nullptr) *r.length = 0;
  // The finishing: the runs are already gone; a failure here ends the sort with its status.
  EndSort(ctx, false);
  if (ctx.status != Status::kOk) return ctx.status;
  rl.finished = true;
  return Status::kNoRecordLeft;
}

SortStatus End(WorkArea& ctx) {
  if (!ctx.record_level.active) return ctx.status;
  EndSort(ctx, true);
  return ctx.status;
}

}  // namespace

void RecordLevelCall(const RecordLevelRequest& request, platform::Machine& machine) {
  Entry& e = TheEntry();
  WorkArea& ctx = e.ctx;
  SortStatus status = Status::kOk;
  switch (request.function) {
    case RecordLevelFunction::kStart:
      status = Start(e, machine, request);
      break;
    case RecordLevelFunction::kPass:
      status = Pass(ctx, request);
      break;
    case RecordLevelFunction::kTake:
      status = Take(ctx, request);
      break;
    case RecordLevelFunction::kEnd:
      status = End(ctx);
      break;
    default:
      status = Status::kRecordLevelFunction;
      break;
  }
  // 260 to 262 end the sort as well.
  if (status >= Status::kRecordLevelFunction && status <= Status::kRecordLevelOrder &&
      ctx.record_level.active) {
    ctx.status = status;
    EndSort(ctx, true);
  }
  if (request.status != nullptr) *request.status = status;
}

void RecordLevelCall(const RecordLevelRequest& request) {
  RecordLevelCall(request, platform::DefaultMachine());
}

// --- RecordSorter ---

RecordSorter::~RecordSorter() {
  if (open_) (void)End();
}

SortStatus RecordSorter::Call(uint16_t function, void* data, uint16_t* length) {
  uint16_t status = 0;
  const RecordLevelRequest request{function, data, length, &status};
  if (machine_ != nullptr) {
    RecordLevelCall(request, *machine_);
  } else {
    RecordLevelCall(request);
  }
  return status;
}

SortStatus RecordSorter::Start(std::string_view command) {
  uint16_t length = static_cast<uint16_t>(std::min<size_t>(command.size(), UINT16_MAX));
  const SortStatus status = Call(RecordLevelFunction::kStart, const_cast<char*>(command.data()),
                                 &length);
  open_ = status == Status::kOk;
  return status;
}

SortStatus RecordSorter::Pass(std::span<const std::byte> record) {
  // No 16-bit length can tell of a longer record, and no memory load holds it.
  if (record.size() > UINT16_MAX) return Status::kRecordTooLong;
  uint16_t length = static_cast<uint16_t>(record.size());
  // The entry only reads the bytes of a passed record.
  const SortStatus status =
      Call(RecordLevelFunction::kPass, const_cast<std::byte*>(record.data()), &length);
  // A failed pass has ended the sort.
  if (status != Status::kOk) open_ = false;
  return status;
}

SortStatus RecordSorter::Take(std::span<std::byte> buffer, uint16_t* length) {
  uint16_t size = static_cast<uint16_t>(std::min<size_t>(buffer.size(), UINT16_MAX));
  const SortStatus status = Call(RecordLevelFunction::kTake, buffer.data(), &size);
  if (length != nullptr) *length = size;
  if (status == Status::kNoRecordLeft || status == Status::kRecordLevelInactive) open_ = false;
  return status;
}

SortStatus RecordSorter::End() {
  open_ = false;
  return Call(RecordLevelFunction::kEnd, nullptr, nullptr);
}

}  // namespace engine
