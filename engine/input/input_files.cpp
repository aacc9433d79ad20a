// Input files: names from the input list, opening with the open mode and the header skip,
// reading with the retry on DOS error 5, closing, and the HeaderFile of a retained header.
#include "engine/input/input_files.h"

#include <cstring>
#include <string>

#include "engine/input/record_reader.h"
#include "engine/scan/scanner.h"
#include "engine/services/services.h"
#include "platform/machine.h"

namespace engine {
namespace {

namespace DosError = platform::DosError;

// Takes one name from the input list at `from` with a scanner of its own, so that the
// tokenizer's position in other texts is left alone; the list position is kept in ctx.input.
bool TakeName(WorkArea& ctx, size_t from, std::string_view* name) {
  if (ctx.request == nullptr) return false;
  Scanner list{ctx.request->input_list, from, true};
  Token token;
  const bool found = NextToken(list, ctx.settings.quote, &token);
  ctx.input.list_pos = list.pos;
  ctx.input.list_started = true;
  if (found) *name = token.text;
  return found;
}

// Standard input cannot be opened again from its start: once a header has been read from it,
// it is moved back over the bytes read (the platform keeps the last read for that), so that
// whoever reads it next finds them again.
bool RewindStdin(WorkArea& ctx, uint16_t handle) {
  if (handle != platform::kStdinHandle) return true;
  uint64_t position = 0;
  return ctx.machine->dos().Seek(handle, 0, platform::SeekFrom::kStart, &position) ==
         DosError::kNone;
}

}  // namespace

bool FirstInputName(WorkArea& ctx, std::string_view* name) { return TakeName(ctx, 0, name); }

bool NextInputName(WorkArea& ctx, std::string_view* name) {
  return TakeName(ctx, ctx.input.list_started ? ctx.input.list_pos : 0, name);
}

bool IsStdinName(std::string_view name) {
  // Each character of the name and its terminating NUL is compared with bit 5 cleared.
  static constexpr char kStdin[] = "STDIN";
  if (name.size() > 5 + 1) return false;
  for (size_t i = 0; i < 6; ++i) {
    const char c = i < name.size() ? name[i] : '\0';
    if ((static_cast<uint8_t>(c) & 0xDF) != static_cast<uint8_t>(kStdin[i])) return false;
  }
  return true;
}

uint16_t OpenInputFile(WorkArea& ctx, std::string_view name, uint16_t* handle) {
  InputState& in = ctx.input;
  if (name.size() > kMaxFileName) return DosError::kPathNotFound;
  std::memcpy(in.name.data(), name.data(), name.size());
  in.name[name.size()] = '\0';
  in.name_length = static_cast<uint16_t>(name.size());
  if (IsStdinName(name)) {
    *handle = platform::kStdinHandle;
    return DosError::kNone;
  }
  platform::Handle h = 0;
  const uint16_t error = ctx.machine->dos().Open(name, ctx.settings.open_mode, &h);
  if (error == DosError::kNone) *handle = h;
  return error;
}

uint16_t ReadWithRetry(WorkArea& ctx, uint16_t handle, void* buffer, uint32_t count,
                       uint32_t* got) {
  platform::Dos& dos = ctx.machine->dos();
  int& retries_made = ctx.input.read_retries_made;
  for (;;) {
    *got = 0;
    const uint16_t error = dos.Read(handle, buffer, count, got);
    if (error != DosError::kAccessDenied || retries_made >= kReadRetryBudget) return error;
    ++retries_made;
  }
}

int ReadRetriesLeft(const WorkArea& ctx) { return kReadRetryBudget - ctx.input.read_retries_made; }

bool OpenInput(WorkArea& ctx, std::string_view name) {
  uint16_t handle = 0;
  if (OpenInputFile(ctx, name, &handle) != DosError::kNone) {
    return Fail(ctx, Status::kInputOpen);
  }
  ctx.input.handle = handle;
  ctx.input.open = true;
  ResetReaderState(ctx);
  // Every input, not only the first, starts after the header.
  if (ctx.settings.header_skip) {
    uint64_t position = 0;
    if (ctx.machine->dos().Seek(handle, ctx.settings.header_length, platform::SeekFrom::kStart,
                                &position) != DosError::kNone) {
      return Fail(ctx, Status::kInputSeekHeader);
    }
  }
  return true;
}

bool OpenMergeInput(WorkArea& ctx, std::string_view name, uint16_t* handle) {
  if (OpenInputFile(ctx, name, handle) != DosError::kNone) {
    return Fail(ctx, Status::kMergeInputOpen);
  }
  if (ctx.settings.header_skip) {
    uint64_t position = 0;
    if (ctx.machine->dos().Seek(*handle, ctx.settings.header_length, platform::SeekFrom::kStart,
                                &position) != DosError::kNone) {
      (void)ctx.machine->dos().Close(*handle);
      return Fail(ctx, Status::kInputSeekHeader);
    }
  }
  return true;
}

bool OpenFirstInput(WorkArea& ctx) {
  std::string_view name;
  if (!FirstInputName(ctx, &name)) return Fail(ctx, Status::kNoInputName);
  return OpenInput(ctx, name);
}

bool OpenNextInput(WorkArea& ctx, bool* opened) {
  std::string_view name;
  *opened = NextInputName(ctx, &name);
  if (!*opened) return true;
  return OpenInput(ctx, name);
}

bool ReadInput(WorkArea& ctx, uint8_t* buffer, uint32_t count, uint32_t* got) {
  if (ReadWithRetry(ctx, ctx.input.handle, buffer, count, got) == DosError::kNone) return true;
  *got = 0;
  // The input is closed before the failure goes up.
  if (!CloseInput(ctx)) return false;
  return Fail(ctx, Status::kInputRead);
}

bool SeekInputBack(WorkArea& ctx, uint32_t bytes) {
  uint64_t position = 0;
  if (ctx.machine->dos().Seek(ctx.input.handle, -static_cast<int64_t>(bytes),
                              platform::SeekFrom::kCurrent, &position) != DosError::kNone) {
    return Fail(ctx, Status::kInputSeekBack);
  }
  return true;
}

bool CloseInput(WorkArea& ctx) {
  if (!ctx.input.open) return true;
  ctx.input.open = false;
  const uint16_t handle = ctx.input.handle;
  ctx.input.handle = 0;
  if (ctx.machine->dos().Close(handle) != DosError::kNone) return Fail(ctx, Status::kInputClose);
  return true;
}

std::span<uint8_t> HeaderBuffer(WorkArea& ctx) {
  const MemoryArea& io = ctx.memory.io_buffer;
  if (io.data != nullptr && io.bytes() != 0) return {io.data, io.bytes()};
  return ctx.input.scratch;
}

bool OpenFirstInputForHeader(WorkArea& ctx, uint16_t* handle) {
  std::string_view name;
  if (!FirstInputName(ctx, &name)) return Fail(ctx, Status::kNoInputName);
  if (OpenInputFile(ctx, name, handle) != DosError::kNone) return Fail(ctx, Status::kInputOpen);
  return true;
}

bool CloseHeaderInput(WorkArea& ctx, uint16_t handle) {
  platform::Dos& dos = ctx.machine->dos();
  if (!RewindStdin(ctx, handle)) {
    (void)dos.Close(handle);
    return Fail(ctx, Status::kInputRead);
  }
  if (dos.Close(handle) != DosError::kNone) return Fail(ctx, Status::kHeaderClose);
  return true;
}

bool ReadFirstInputBytes(WorkArea& ctx, uint32_t offset, uint8_t* buffer, uint32_t count,
                         uint32_t* got, bool need_all) {
  *got = 0;
  uint16_t handle = 0;
  if (!OpenFirstInputForHeader(ctx, &handle)) return false;
  platform::Dos& dos = ctx.machine->dos();
  uint64_t position = 0;
  bool read_ok = offset == 0 ||
                 dos.Seek(handle, offset, platform::SeekFrom::kStart, &position) == DosError::kNone;
  if (read_ok) read_ok = ReadWithRetry(ctx, handle, buffer, count, got) == DosError::kNone;
  if (read_ok && need_all && *got < count) read_ok = false;
  if (!read_ok) {
    (void)dos.Close(handle);
    return Fail(ctx, Status::kInputRead);
  }
  return CloseHeaderInput(ctx, handle);
}

bool RetainHeader(WorkArea& ctx) {
  uint16_t input = 0;
  if (!OpenFirstInputForHeader(ctx, &input)) return false;
  platform::Dos& dos = ctx.machine->dos();
  if (!RewindStdin(ctx, input)) {
    (void)dos.Close(input);
    return Fail(ctx, Status::kInputRead);
  }

  const std::string header_name = WorkFileName(ctx, kHeaderFileSuffix);
  platform::Handle header = 0;
  // The HeaderFile is always a new file: an existing file of that name is never overwritten
  // (another job's name moves this call to a fresh base name).
  if (header_name.size() > kMaxFileName ||
      CreateWorkFile(ctx, kHeaderFileSuffix, &header) != DosError::kNone) {
    (void)dos.Close(input);
    return Fail(ctx, Status::kHeaderFileCreate);
  }
  ctx.input.header_file_made = true;

  // The header goes through the I/O buffer in pieces no larger than the buffer.
  const std::span<uint8_t> piece = HeaderBuffer(ctx);
  SortStatus failure = Status::kOk;
  uint32_t left = ctx.settings.header_length;
  while (left > 0 && failure == Status::kOk) {
    const uint32_t want = left < piece.size() ? left : static_cast<uint32_t>(piece.size());
    uint32_t got = 0, written = 0;
    if (ReadWithRetry(ctx, input, piece.data(), want, &got) != DosError::kNone) {
      failure = Status::kInputRead;
    } else if (got < want) {
      failure = Status::kInputShorterThanHeader;
    } else if (const uint16_t error = dos.Write(header, piece.data(), got, &written);
               error != DosError::kNone) {
      // A full disk is the short write; any other error is a failed write.
      failure =
          error == DosError::kDiskFull ? Status::kHeaderFileWriteShort : Status::kHeaderFileWrite;
    } else if (written < got) {
      failure = Status::kHeaderFileWriteShort;
    }
    left -= want;
  }
  const bool input_closed = dos.Close(input) == DosError::kNone;
  const bool header_closed = dos.Close(header) == DosError::kNone;
  if (failure == Status::kOk && !(input_closed && header_closed)) failure = Status::kHeaderClose;
  if (failure != Status::kOk) {
    // A header that could not be saved whole is not left behind.
    (void)DeleteWorkFile(ctx, kHeaderFileSuffix);
    ctx.input.header_file_made = false;
    return Fail(ctx, failure);
  }
  return true;
}

bool DeleteHeaderFile(WorkArea& ctx) {
  if (!ctx.input.header_file_made) return true;
  ctx.input.header_file_made = false;
  if (DeleteWorkFile(ctx, kHeaderFileSuffix) != DosError::kNone) {
    return Fail(ctx, Status::kHeaderFileDelete);
  }
  return true;
}

}  // namespace engine
