// The header in front of an output's first record: the 6-byte OUTF header or the copy of the
// HeaderFile (the retained input header); and the record count written into it when the file
// is finished.
#include "engine/output/output_writer.h"
#include "engine/output/outrec_builder.h"
#include "engine/services/services.h"
#include "platform/machine.h"

namespace engine {

namespace {

namespace DosError = platform::DosError;
using platform::SeekFrom;

constexpr uint8_t kReadWrite = 2;

}  // namespace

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
  // Pieces of the I/O buffer's size: a full piece means more may follow. The file was saved
  // with exactly the header's length: one that reads back shorter (a read that came short, a
  // file cut) or longer is a failed read, not a header to put in front of the records.
  const uint64_t length = ctx.settings.header_length;
  uint64_t copied = 0;
  for (;;) {
    uint32_t got = 0;
    const bool read = dos.Read(from, ctx.output.buffer, ctx.output.buffer_size, &got) ==
                      DosError::kNone;
    copied += got;
    if (!read || copied > length || (got < ctx.output.buffer_size && copied != length)) {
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

}  // namespace engine
