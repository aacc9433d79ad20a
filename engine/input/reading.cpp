// The reading phase: one memory load of input records read straight into the storage chunks
// and described in the RecordTable, in input order, with the ORIG/LIMI window applied. A
// record never spans two chunks or two files: an unfinished record is read again into the
// next chunk by positioning the input back over it.
#include <algorithm>
#include <cstring>

#include "engine/input/input_files.h"
#include "engine/input/record_reader.h"
#include "engine/memory/work_memory.h"
#include "engine/services/services.h"
#include "platform/machine.h"

namespace engine {

namespace {

constexpr uint32_t kRipBlock = 512;

// Once this many rows of a load that is sorted next have been read, the machine's worker
// threads are woken, so that they are awake when the sort hands out its first parts: waking
// them takes about as long as reading the rest of a full load, and once awake they watch for
// the sort. The sort itself wakes them for a load that ends before it.
constexpr uint32_t kWakeRows = 2048;

// LIMI (or LAST) stops the reading after that many records; the CR header's record count is
// such a limit too.
bool LimitActive(const SortSettings& s) { return s.Given(Command::kLimi) || s.Has(FileType::kCr); }

// Counts one record found at `at` in the current chunk and stores it unless the ORIG window
// has not been reached. `file_bytes` is what the record occupies in its file (less than its
// length for a completed last line); the byte address advances by it whether the record is
// stored or not. False: the limit is passed, the record is not taken and reading stops.
bool TakeRecord(WorkArea& ctx, const uint8_t* at, uint16_t length, uint32_t file_bytes) {
  const SortSettings& s = ctx.settings;
  FrameState& frame = ctx.frame;
  ReadState& rd = ctx.read;
  ++frame.records_read;
  if (LimitActive(s) && frame.records_read > s.record_limit) {
    rd.limit_reached = true;
    return false;
  }
  bool store = true;
  if (s.Given(Command::kOrig) && !rd.orig_reached) {
    if (frame.records_read < s.first_record) {
      store = false;
    } else {
      rd.orig_reached = true;
    }
  }
  if (store) {
    const CurrentChunk& cur = ctx.memory.current;
    RecordTable& table = ctx.memory.table;
    const uint32_t k = table.count;
    table.ref[k] = {static_cast<uint16_t>(at - cur.data), cur.base};
    table.length[k] = length;
    table.rrn[k] = frame.records_read;
    if (table.rba != nullptr) table.rba[k] = rd.byte_address;
    table.count = k + 1;
    if (table.count >= table.capacity) rd.table_full = true;
  }
  rd.byte_address += file_bytes;
  return true;
}

// Bytes that are no sound record end the reading as a failed read does: the input is closed
// first, then 216 (220 when that close fails).
bool FailDamaged(WorkArea& ctx) { return CloseInput(ctx) && Fail(ctx, Status::kInputRead); }

// The `bytes` not yet used at the end of the last read are read again later: by the next read
// of this load, or by the next load.
bool PutBack(WorkArea& ctx, uint32_t bytes) {
  ctx.read.input_ended = false;
  ctx.read.input_spent = false;
  return bytes == 0 || SeekInputBack(ctx, bytes);
}

// The end of the input came inside a line: the `length` bytes at p (and `tail` bytes from p
// to the end of the read, an end mark included) are its last line without its line end. A
// text line is completed with the rest of its terminator, written into the chunk after it,
// and taken as a record; the byte address advances by the file's bytes only. When the chunk
// has no room for the added bytes, the line is read again into the next chunk.
bool TakeLastLine(WorkArea& ctx, uint8_t* p, uint32_t length, uint32_t tail) {
  uint8_t completion[16];
  const uint16_t added = CompleteLastLine(ctx, p, length, completion);
  if (added == 0) return true;  // no record: the bytes are dropped
  CurrentChunk& cur = ctx.memory.current;
  const uint32_t end = static_cast<uint32_t>(p - cur.data) + length;
  if (end + added > cur.size) return PutBack(ctx, tail);
  std::memcpy(p + length, completion, added);
  cur.fill = std::max(cur.fill, end + added);
  ctx.read.input_spent = true;
  // The completed line is delimited by the reader like every other line (PCB passes over
  // its leading zero bytes).
  ctx.input.at_file_end = false;
  const ReaderResult found = ReadRecord(ctx, p, length + added, false);
  // A completed line that the reader does not see as one record is not dropped in silence.
  if (found.outcome != ReadOutcome::kRecord || found.skip + found.length != length + added) {
    return FailDamaged(ctx);
  }
  (void)TakeRecord(ctx, p + found.skip, found.length, found.length - added);
  return true;
}

// Splits the `r` bytes just read at p into records (they run to the end of the data in the
// current chunk). Ends at an unfinished record, an end mark, the limit or a full table.
bool SplitRecords(WorkArea& ctx, uint8_t* p, uint32_t r) {
  const SortSettings& s = ctx.settings;
  ReadState& rd = ctx.read;
  const bool rip = s.Has(FileType::kRip);
  while (r != 0) {
    ctx.input.at_file_end = rd.input_ended;
    const ReaderResult found = ReadRecord(ctx, p, r, false);
    switch (found.outcome) {
      case ReadOutcome::kIncomplete:
        if (rd.input_ended) return TakeLastLine(ctx, p, r, r);
        return PutBack(ctx, r);
      case ReadOutcome::kEndMark:
        if (s.Has(FileType::kFtx)) return Fail(ctx, Status::kFtxRecordNoCrLf);
        if (found.damaged) return FailDamaged(ctx);  // a length that cannot be, and the like
        // The bytes from the mark on are not read; the file ends here.
        rd.input_ended = true;
        rd.input_spent = true;
        if (found.length == 0) return true;
        return TakeLastLine(ctx, p, std::min<uint32_t>(found.length, r), r);
      case ReadOutcome::kRecord:
        break;
    }
    const uint32_t used = uint32_t{found.skip} + found.length;
    // A reader never returns more than it was given, nor an empty step; a damaged file
    // that would make it do so ends the reading instead of running past the bytes.
    if (used == 0 || used > r) return FailDamaged(ctx);
    // RIP block filler counts in the byte address, ahead of the record that follows it, so
    // that a record's address is where it lies in the file's data; the zero bytes PCB passes
    // over do not count.
    if (rip) rd.byte_address += found.skip;
    if (!TakeRecord(ctx, p + found.skip, found.length, found.length)) return true;
    p += used;
    r -= used;
    if (rd.table_full) return PutBack(ctx, r);
  }
  return true;
}

}  // namespace

bool ReadMemoryLoad(WorkArea& ctx) {
  FrameState& frame = ctx.frame;
  ReadState& rd = ctx.read;
  WorkMemory& mem = ctx.memory;
  ShowPhase(ctx, "READING...");
  const uint32_t load_start = frame.records_read;
  mem.table.count = 0;
  rd.table_full = false;
  if (frame.end_of_input) return true;
  switch (FirstStorageChunk(ctx)) {
    case ChunkResult::kTaken:
      break;
    case ChunkResult::kNoneLeft:
      return Fail(ctx, Status::kNoStorageChunk);
    case ChunkResult::kFailed:
      return false;
  }
  if (!ctx.input.open && !OpenFirstInput(ctx)) return false;

  const bool rip = ctx.settings.Has(FileType::kRip);
  bool wake = ctx.machine != nullptr && ctx.settings.Given(Command::kSort) &&
              mem.table.capacity > kWakeRows;
  for (;;) {
    CurrentChunk& cur = mem.current;
    uint32_t room = cur.size - cur.fill;
    if (rip) room -= room % kRipBlock;
    uint8_t* at = cur.data + cur.fill;
    uint32_t got = 0;
    // An input whose end mark or last line has been taken is only closed.
    if (!rd.input_spent && room != 0 && !ReadInput(ctx, at, room, &got)) return false;
    if (!BreakCheck(ctx)) return false;
    rd.input_ended = rd.input_spent || got < room;
    cur.fill += got;
    if (!SplitRecords(ctx, at, got)) return false;
    ShowPhase(ctx, "READING...");
    if (wake && mem.table.count >= kWakeRows) {
      ctx.machine->workers().Wake();
      wake = false;
    }

    if (rd.limit_reached) {
      frame.end_of_input = true;
      return CloseInput(ctx);
    }
    if (rd.table_full) return true;  // the input stays open at the first byte not used
    if (rd.input_ended) {
      if (!CloseInput(ctx)) return false;
      rd.input_ended = false;
      rd.input_spent = false;
      bool opened = false;
      if (!OpenNextInput(ctx, &opened)) return false;
      if (!opened) {
        frame.end_of_input = true;
        return true;
      }
      continue;  // the next file goes into the rest of the same chunk
    }
    switch (NextStorageChunk(ctx)) {
      case ChunkResult::kTaken:
        break;
      case ChunkResult::kFailed:
        return false;
      case ChunkResult::kNoneLeft:
        // Memory is full; a load without a single record met a record longer than every
        // chunk.
        if (frame.records_read == load_start) return Fail(ctx, Status::kRecordTooLong);
        return true;
    }
  }
}

}  // namespace engine
