// Opening and finishing output files: APPE, DISP and the plain create of the final output,
// work files always created new, the PAUS prompt, the OUTF header and the copy of the
// HeaderFile, the end marks of each format, the cut after DISP and the count in the header.
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/frame/phases.h"
#include "engine/output/output_writer.h"
#include "engine/output/outrec_builder.h"
#include "platform/machine.h"

namespace engine {

namespace {

namespace DosError = platform::DosError;
using platform::SeekFrom;

constexpr uint8_t kReadWrite = 2;
constexpr uint8_t kCtrlZ = 0x1A;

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
    if (last == kCtrlZ) {
      if (dos.Seek(handle, -1, SeekFrom::kEnd, &end) != DosError::kNone) {
        return Fail(ctx, Status::kAppendSeek);
      }
    }
  }
  ctx.output.start_length = end;
  return true;
}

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
  uint64_t length = 0;
  if (dos.Seek(h, 0, SeekFrom::kCurrent, &length) != DosError::kNone) return false;
  auto fill_to = [&](uint8_t byte, uint32_t b) {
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
      return put(kCtrlZ, 2) && fill_to(0, 256);
    case FileType::kDbi:
      return fill_to(kCtrlZ, 512);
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
      return !ctx.input.had_end_mark || put(kCtrlZ, 1);
    default:
      return true;
  }
}

bool WriteHeaderCount(WorkArea& ctx) {
  const SortSettings& s = ctx.settings;
  platform::Dos& dos = ctx.machine->dos();
  const uint32_t count = ctx.frame.records_written;
  uint8_t bytes[4] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                      static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
  int64_t offset = 4;
  uint32_t width = 2;
  if (s.Given(Command::kOutf) || s.Has(FileType::kCr)) {
  } else if (s.Has(FileType::kDbi)) {
    offset = 1;
  } else if (s.Has(FileType::kDb3)) {
    width = 4;
  } else {
    return true;
  }
  uint64_t at = 0;
  uint32_t written = 0;
  if (dos.Seek(ctx.output.handle, offset, SeekFrom::kStart, &at) != DosError::kNone ||
      dos.Write(ctx.output.handle, bytes, width, &written) != DosError::kNone || written != width) {
    return Fail(ctx, Status::kHeaderCountWrite);
  }
  return true;
}

}  // namespace

bool DuplicatesActive(const SortSettings& s) {
  return s.duplicates || s.Given(Command::kDupo) || s.Given(Command::kDupe) ||
         s.Given(Command::kDupi) || s.Given(Command::kDups) || s.Given(Command::kSum);
}

bool OpenOutputFile(WorkArea& ctx, const std::string& name, bool final_output, uint16_t* handle) {
  platform::Dos& dos = ctx.machine->dos();
  const SortSettings& s = ctx.settings;
  ctx.output.start_length = 0;
  ctx.output.cut_at_end = false;
  if (!final_output) {
    // Work files never follow or truncate what another process put under their name.
    if (dos.CreateNew(name, handle) != DosError::kNone) return Fail(ctx, Status::kOutputOpen);
    return true;
  }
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

void ShowPausePrompt(WorkArea& ctx) {
  if (!ctx.settings.Given(Command::kPaus) || ctx.frame.pause_shown) return;
  ctx.frame.pause_shown = true;
  platform::Console& console = ctx.machine->console();
  console.Write("Ready to create output file");
  console.Put('\n');
  console.Put('\r');
  console.Write("change diskettes and strike any key");
  console.FlushKeys();
  (void)console.ReadKey(false);
  console.Put('\r');
  console.Put('\n');
}

bool WriteOutputHeader(WorkArea& ctx) {
  const SortSettings& s = ctx.settings;
  uint16_t length = s.record_length;
  if (OutrecInForce(s) && !FixedOutputLength(s, ctx.output.record_prefix, &length)) {
    return Fail(ctx, Status::kOutfNoFixedLength);
  }
  const uint8_t header[6] = {
      static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0, 0, 0, 0};
  uint32_t written = 0;
  if (ctx.machine->dos().Write(ctx.output.handle, header, 6, &written) != DosError::kNone ||
      written != 6) {
    return Fail(ctx, Status::kHeaderCopyWrite);
  }
  ctx.output.header_written = true;
  return true;
}

bool CopyHeaderFile(WorkArea& ctx) {
  platform::Dos& dos = ctx.machine->dos();
  uint16_t from = 0;
  if (dos.Open(WorkFileName(ctx, kHeaderFileSuffix), kReadWrite, &from) != DosError::kNone) {
    return Fail(ctx, Status::kHeaderCopyOpen);
  }
  // Pieces of the I/O buffer's size: a full piece means more may follow.
  for (;;) {
    uint32_t got = 0;
    if (dos.Read(from, ctx.output.buffer, ctx.output.buffer_size, &got) != DosError::kNone) {
      (void)dos.Close(from);
      return Fail(ctx, Status::kHeaderCopyRead);
    }
    uint32_t written = 0;
    if (got > 0 &&
        (dos.Write(ctx.output.handle, ctx.output.buffer, got, &written) != DosError::kNone ||
         written != got)) {
      (void)dos.Close(from);
      return Fail(ctx, Status::kHeaderCopyWrite);
    }
    if (got < ctx.output.buffer_size) break;
  }
  if (dos.Close(from) != DosError::kNone) return Fail(ctx, Status::kHeaderCopyClose);
  ctx.output.header_written = true;
  return true;
}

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

void CloseOutputs(WorkArea& ctx) {
  if (!ctx.output.open) return;
  (void)ctx.machine->dos().Close(ctx.output.handle);
  ctx.output.open = false;
  ctx.output.handle = 0;
  ctx.output.fill = 0;
}

}  // namespace engine
