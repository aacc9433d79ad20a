// Opening the final output: appended to (APPE, after any Ctrl-Z that ends a TXT file), written
// over from its start (DISP, cut behind the last byte at the end) or created; and the check,
// before any file is made, that an OUTF header can be written at all.
#include "engine/output/outrec_builder.h"
#include "engine/output/output_writer.h"
#include "platform/machine.h"

namespace engine {

namespace {

namespace DosError = platform::DosError;
using platform::SeekFrom;

constexpr uint8_t kReadWrite = 2;

// DISP writes over the file, so a read-only OPEN mode is made read-write (sharing kept).
uint8_t DispMode(uint8_t open_mode) {
  return (open_mode & 7) == 0 ? static_cast<uint8_t>(open_mode | kReadWrite) : open_mode;
}

// APPE: positions at the end of the existing file; on a TXT file that ends in Ctrl-Z, onto
// that byte, so that the first byte written replaces it.
bool PositionForAppend(WorkArea& ctx, uint16_t handle) {
  platform::Dos& dos = ctx.machine->dos();
  uint64_t end = 0;
  if (dos.Seek(handle, 0, SeekFrom::kEnd, &end) != DosError::kNone) {
    return Fail(ctx, Status::kAppendSeek);
  }
  if (end > 0 && ctx.settings.Has(FileType::kTxt)) {
    uint64_t at = 0;
    uint8_t last = 0;
    uint32_t got = 0;
    if (dos.Seek(handle, -1, SeekFrom::kEnd, &at) != DosError::kNone ||
        dos.Read(handle, &last, 1, &got) != DosError::kNone || got != 1) {
      return Fail(ctx, Status::kAppendSeek);
    }
    if (last == kEndOfFileMark) {
      if (dos.Seek(handle, -1, SeekFrom::kEnd, &end) != DosError::kNone) {
        return Fail(ctx, Status::kAppendSeek);
      }
    }
  }
  ctx.output.start_length = end;
  return true;
}

}  // namespace

bool CheckOutputHeaderLength(WorkArea& ctx) {
  const SortSettings& s = ctx.settings;
  uint16_t length = 0;
  if (s.Given(Command::kOutf) && OutrecInForce(s) &&
      !FixedOutputLength(s, OutputPrefixSize(s, s.rip_format == 'S'), &length)) {
    return Fail(ctx, Status::kOutfNoFixedLength);
  }
  return true;
}

bool OpenOutputFile(WorkArea& ctx, const std::string& name, uint16_t* handle) {
  platform::Dos& dos = ctx.machine->dos();
  const SortSettings& s = ctx.settings;
  ctx.output.start_length = 0;
  ctx.output.cut_at_end = false;
  const bool disp = s.Given(Command::kDisp);
  const uint8_t disp_mode = DispMode(s.open_mode);
  if (s.Given(Command::kAppe)) {
    const uint16_t error = dos.Open(name, kReadWrite, handle);
    if (error == DosError::kNone) {
      if (!PositionForAppend(ctx, *handle)) {
        (void)dos.Close(*handle);
        return false;
      }
      return true;
    }
    if (error != DosError::kFileNotFound) return Fail(ctx, Status::kOutputOpen);
  } else if (disp) {
    const uint16_t error = dos.Open(name, disp_mode, handle);
    if (error == DosError::kNone) {
      ctx.output.cut_at_end = true;
      return true;
    }
    if (error != DosError::kFileNotFound) return Fail(ctx, Status::kOutputOpen);
  }
  if (dos.Create(name, 0, handle) != DosError::kNone) return Fail(ctx, Status::kOutputOpen);
  if (disp) {
    if (dos.Close(*handle) != DosError::kNone ||
        dos.Open(name, disp_mode, handle) != DosError::kNone) {
      return Fail(ctx, Status::kOutputOpen);
    }
    ctx.output.cut_at_end = true;
  }
  return true;
}

}  // namespace engine
