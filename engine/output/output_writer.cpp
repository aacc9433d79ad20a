// The output buffer and the writing pass: records are built (or, for work files, prefixed with
// their RRN and RBA) straight into the I/O buffer of the work memory and written with one DOS
// call per buffer-full, after the terminate-key check.
#include "engine/output/output_writer.h"

#include <cstring>

#include "engine/memory/work_memory.h"
#include "engine/output/outrec_builder.h"
#include "engine/services/services.h"
#include "platform/machine.h"

namespace engine {

namespace {

namespace DosError = platform::DosError;

void PutLittle32(uint32_t value, uint8_t* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Makes room for n bytes in the buffer: flushes when they do not fit behind what it holds;
// 315 when they do not fit even into the empty buffer.
bool MakeRoom(WorkArea& ctx, uint32_t n) {
  OutputState& out = ctx.output;
  if (n <= out.buffer_size - out.fill) return true;
  if (out.fill == 0) return Fail(ctx, Status::kOutputRecordTooLong);
  if (!FlushOutputBuffer(ctx)) return false;
  return n <= out.buffer_size || Fail(ctx, Status::kOutputRecordTooLong);
}

// The prefix word of the prefixed formats, the work-file prefix and the buffer, fixed for
// the output about to be opened.
void PrepareOutput(WorkArea& ctx, bool to_work_file) {
  const SortSettings& s = ctx.settings;
  OutputState& out = ctx.output;
  out.buffer = ctx.memory.io_buffer.data;
  out.buffer_size = ctx.memory.io_buffer.bytes();
  out.fill = 0;
  out.header_written = false;
  out.to_work_file = to_work_file;
  out.work_slot = -1;
  out.final_output = !to_work_file;
  out.work_prefix = static_cast<uint16_t>((s.need_rrn ? 4 : 0) + (s.need_rba ? 4 : 0));
  out.record_prefix = OutputPrefixSize(s, s.rip_format == 'S');
}

// Records ahead of the one being written whose bytes are fetched into the cache meanwhile:
// a sorted load is written in key order, so that each record would otherwise be a miss.
constexpr uint32_t kFetchAhead = 8;

// Asks for the bytes of a record to be fetched into the cache. A record in a page of expanded
// memory is found at the page's own address, which asks nothing of the expanded memory
// manager (no mapping is made or counted).
void FetchRecord(WorkArea& ctx, RecordRef ref, uint16_t length) {
  const WorkMemory& mem = ctx.memory;
  const uint8_t* p;
  if (ref.base > kLargestPageNumber) {
    p = mem.block.data + uint32_t(ref.base - mem.block.segment) * kParagraph + ref.offset;
  } else {
    if (ctx.machine == nullptr) return;
    const uint8_t* page = ctx.machine->ems().LogicalPage(mem.ems_handle, ref.base);
    if (page == nullptr) return;
    p = page + ref.offset;
  }
  __builtin_prefetch(p);
  if (length > 1) __builtin_prefetch(p + length - 1);
}

// Writes the records of the load in table order: to a work file in its layout, or as records
// of the final output.
bool WriteLoad(WorkArea& ctx) {
  const RecordTable& table = ctx.memory.table;
  for (uint32_t k = 0; k < table.count; ++k) {
    if (k + kFetchAhead < table.count) {
      FetchRecord(ctx, table.ref[k + kFetchAhead], table.length[k + kFetchAhead]);
    }
    const uint8_t* record = ReachRecord(ctx, table.ref[k], 0);
    const uint16_t length = table.length[k];
    const uint32_t rrn = table.rrn != nullptr ? table.rrn[k] : 0;
    const uint32_t rba = table.rba != nullptr ? table.rba[k] : 0;
    const bool ok = ctx.output.to_work_file ? PutWorkRecord(ctx, record, length, rrn, rba)
                                            : PutFinalRecord(ctx, record, length, rrn, rba);
    if (!ok) return false;
  }
  return true;
}

// The duplicate filter's records go into the buffer as any other record of the final output.
class WriterSink final : public OutputSink {
 public:
  bool Put(WorkArea& ctx, const uint8_t* record, uint16_t length, uint32_t rrn, uint32_t rba,
           uint32_t dup_count) override {
    return PutOutputRecord(ctx, record, length, rrn, rba, dup_count);
  }
};

}  // namespace

OutputSink& FinalOutputSink() {
  static WriterSink sink;
  return sink;
}

bool OpenFinalOutput(WorkArea& ctx, bool header_due) {
  PrepareOutput(ctx, false);
  ShowPausePrompt(ctx);
  const std::string name(ctx.request->output_name);
  uint16_t handle = 0;
  if (!OpenOutputFile(ctx, name, &handle)) return false;
  OutputState& out = ctx.output;
  out.handle = handle;
  out.open = true;
  const bool outf = ctx.settings.Given(Command::kOutf);
  if (!outf && !header_due) return true;
  // Appending: a header and its count would land in the middle of the existing file.
  if (out.start_length > 0) return Fail(ctx, Status::kOutputOpen);
  return outf ? WriteOutputHeader(ctx) : CopyHeaderFile(ctx);
}

bool OpenWorkOutput(WorkArea& ctx, char suffix) {
  PrepareOutput(ctx, true);
  uint16_t handle = 0;
  if (CreateWorkFile(ctx, suffix, &handle) != DosError::kNone) {
    return Fail(ctx, Status::kOutputOpen);
  }
  ctx.output.handle = handle;
  ctx.output.open = true;
  const int slot = WorkFileSlot(suffix);
  ctx.output.work_slot = static_cast<int8_t>(slot);
  if (slot >= 0) ctx.frame.bytes_written[slot] = 0;
  return true;
}

bool PutOutputRecord(WorkArea& ctx, const uint8_t* record, uint16_t length, uint32_t rrn,
                     uint32_t rba, uint32_t dup_count) {
  OutputState& out = ctx.output;
  if (!OutrecInForce(ctx.settings)) {
    // Without a list the stored record is the output record.
    if (!MakeRoom(ctx, length)) return false;
    std::memcpy(out.buffer + out.fill, record, length);
    out.fill += length;
    ++ctx.frame.records_written;
    return true;
  }
  OutputLayout layout;
  const uint32_t total =
      ComputeOutputLength(ctx.settings, out.record_prefix, record, length, &layout);
  if (!MakeRoom(ctx, total)) return false;
  BuildFromLayout(ctx.settings, out.record_prefix, record, length, rrn, rba, dup_count, layout,
                  out.buffer + out.fill);
  out.fill += total;
  ++ctx.frame.records_written;
  return true;
}

bool PutWorkRecord(WorkArea& ctx, const uint8_t* record, uint16_t length, uint32_t rrn,
                   uint32_t rba) {
  OutputState& out = ctx.output;
  const uint32_t total = out.work_prefix + uint32_t{length};
  if (!MakeRoom(ctx, total)) return false;
  uint8_t* p = out.buffer + out.fill;
  if (ctx.settings.need_rrn) {
    PutLittle32(rrn, p);
    p += 4;
  }
  if (ctx.settings.need_rba) {
    PutLittle32(rba, p);
    p += 4;
  }
  std::memcpy(p, record, length);
  out.fill += total;
  ++ctx.frame.records_written;
  return true;
}

bool PutWorkBytes(WorkArea& ctx, const uint8_t* bytes, uint32_t length) {
  OutputState& out = ctx.output;
  if (!MakeRoom(ctx, length)) return false;
  std::memcpy(out.buffer + out.fill, bytes, length);
  out.fill += length;
  ++ctx.frame.records_written;
  return true;
}

bool FlushOutputBuffer(WorkArea& ctx) {
  OutputState& out = ctx.output;
  if (out.fill == 0) return true;
  if (!BreakCheck(ctx)) return false;
  uint32_t written = 0;
  const uint16_t error = ctx.machine->dos().Write(out.handle, out.buffer, out.fill, &written);
  if (error != DosError::kNone) return Fail(ctx, Status::kOutputWrite);
  if (written < out.fill) return Fail(ctx, Status::kOutputWriteShort);
  if (out.to_work_file && out.work_slot >= 0) ctx.frame.bytes_written[out.work_slot] += written;
  out.fill = 0;
  return true;
}

bool WritingPass(WorkArea& ctx) {
  ShowPhase(ctx, "WRITING...");
  FrameState& frame = ctx.frame;
  if (frame.destination == Destination::kWorkFile) {
    const char suffix = kSuffixChars[frame.run_count - 1];
    if (!OpenWorkOutput(ctx, suffix)) return false;
    if (!WriteLoad(ctx) || !FlushOutputBuffer(ctx)) return false;
    return CloseOutputFile(ctx, Status::kOutputCloseInMemory);
  }
  // The final output: a sort writes it in one pass; a copy run opens it in its first pass
  // and finishes it in the pass that follows the end of the input.
  if (!ctx.output.open && !OpenFinalOutput(ctx, frame.header_due)) return false;
  if (!WriteLoad(ctx)) return false;
  if (!ctx.settings.Given(Command::kSort) && !frame.end_of_input) return true;
  if (!EndFinalRecords(ctx)) return false;
  if (!FlushOutputBuffer(ctx) || !FinishOutputFile(ctx)) return false;
  return CloseOutputFile(ctx, Status::kOutputCloseInMemory);
}

}  // namespace engine
