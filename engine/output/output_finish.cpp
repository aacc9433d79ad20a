// Finishing the final output: the end marks of its format (Ctrl-Z bytes, fill to a block, the
// GP end-of-file sequence), the cut behind them after DISP, the record count in the header;
// and the close of any output, final or work file.
#include <algorithm>
#include <array>

#include "engine/output/output_writer.h"
#include "platform/machine.h"

namespace engine {

namespace {

namespace DosError = platform::DosError;
using platform::SeekFrom;

// Writes n copies of one byte (end marks and block filling).
bool WriteFill(platform::Dos& dos, uint16_t handle, uint8_t byte, uint32_t n) {
  std::array<uint8_t, 512> bytes;
  bytes.fill(byte);
  while (n > 0) {
    const uint32_t piece = std::min<uint32_t>(n, bytes.size());
    uint32_t written = 0;
    if (dos.Write(handle, bytes.data(), piece, &written) != DosError::kNone || written != piece) {
      return false;
    }
    n -= piece;
  }
  return true;
}

// Fill bytes up to the next multiple of b; a length that already is one gets a whole block.
uint32_t FillCount(uint64_t length, uint32_t b) { return b - static_cast<uint32_t>(length % b); }

bool WriteEndMarks(WorkArea& ctx) {
  const SortSettings& s = ctx.settings;
  platform::Dos& dos = ctx.machine->dos();
  const uint16_t h = ctx.output.handle;
  // The file length is asked for only by a fill to a block: an output that gets no end mark,
  // or end bytes alone, is never positioned, so nothing can fail after its last record.
  uint64_t length = 0;
  bool length_known = false;
  auto fill_to = [&](uint8_t byte, uint32_t b) {
    if (!length_known) {
      uint64_t at = 0;
      if (dos.Seek(h, 0, SeekFrom::kCurrent, &at) != DosError::kNone) return false;
      length = at;  // after every byte written so far
      length_known = true;
    }
    const uint32_t n = FillCount(length, b);
    length += n;
    return WriteFill(dos, h, byte, n);
  };
  auto put = [&](uint8_t byte, uint32_t n) {
    length += n;
    return WriteFill(dos, h, byte, n);
  };
  const FileType type = s.Given(Command::kOutf) ? FileType::kCr : s.file_type;
  switch (type) {
    case FileType::kCr:
      return fill_to(0, 256);
    case FileType::kCs:
    case FileType::kCi:
      return put(kEndOfFileMark, 2) && fill_to(0, 256);
    case FileType::kDbi:
      return fill_to(kEndOfFileMark, 512);
    case FileType::kDb3:
    case FileType::kFe:
      return put(s.eof_char, 1);
    case FileType::kGp:
    case FileType::kLgp: {
      if (!ctx.input.had_end_mark || s.eof_count == 0) return true;
      const uint16_t n = std::min<uint16_t>(s.eof_count, s.eof_bytes.size());
      uint32_t written = 0;
      if (dos.Write(h, s.eof_bytes.data(), n, &written) != DosError::kNone || written != n) {
        return false;
      }
      length += n;
      // Blocks of any size: filled to the next multiple, not only for powers of two.
      if (s.gp_output_number > 0) return fill_to(s.eof_bytes[0], s.gp_output_number);
      return true;
    }
    case FileType::kPcb:
    case FileType::kTxt:
    case FileType::kFtx:
      return !ctx.input.had_end_mark || put(kEndOfFileMark, 1);
    default:
      return true;
  }
}

}  // namespace

bool FinishOutputFile(WorkArea& ctx) {
  if (!WriteEndMarks(ctx)) return Fail(ctx, Status::kEndMarkWrite);
  if (ctx.output.cut_at_end) {
    // DISP wrote over the old content from its start: nothing of it may stay behind.
    platform::Dos& dos = ctx.machine->dos();
    uint32_t written = 0;
    if (dos.Write(ctx.output.handle, nullptr, 0, &written) != DosError::kNone) {
      return Fail(ctx, Status::kEndMarkWrite);
    }
  }
  if (ctx.output.header_written) return WriteHeaderCount(ctx);
  return true;
}

bool CloseOutputFile(WorkArea& ctx, SortStatus failure_status) {
  if (!ctx.output.open) return true;
  ctx.output.open = false;
  ctx.output.fill = 0;
  if (ctx.machine->dos().Close(ctx.output.handle) != DosError::kNone) {
    ctx.output.handle = 0;
    return Fail(ctx, failure_status);
  }
  ctx.output.handle = 0;
  return true;
}

}  // namespace engine
