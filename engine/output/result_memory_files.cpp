// The result memory files written at termination when asked for: the records written and the
// status, each as one numeric memory variable in a memory file (FILE(DB3,M)), each made whole
// under a name of its own and then renamed into place.
#include <array>
#include <cstring>
#include <string>

#include "engine/output/output.h"
#include "platform/machine.h"

namespace engine {

namespace {

namespace DosError = platform::DosError;

constexpr char kTemporaryChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// One numeric memory variable: name, type N with the high bit, fixed bytes, length 10,
// no decimals, the value as a little-endian double, and the end-of-file byte.
std::array<uint8_t, 41> MemoryVariable(const char* name, double value) {
  std::array<uint8_t, 41> bytes{};
  std::memcpy(bytes.data(), name, std::strlen(name));
  bytes[11] = 'N' | 0x80;
  bytes[12] = 0x19;
  bytes[13] = 0x00;
  bytes[14] = 0xB7;
  bytes[15] = 0x75;
  bytes[16] = 10;  // the length
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i) bytes[32 + i] = static_cast<uint8_t>(bits >> (8 * i));
  bytes[40] = kEndOfFileMark;
  return bytes;
}

// Writes the variable under a temporary name of this call's (base name, extension M and a
// character tried in turn) and then puts it in the place of the file: the old file, or a link
// planted under its name, is taken away, never written through.
bool WriteMemoryFile(WorkArea& ctx, const char* file, const char* name, double value) {
  platform::Dos& dos = ctx.machine->dos();
  const std::array<uint8_t, 41> bytes = MemoryVariable(name, value);
  std::string temporary;
  platform::Handle handle = 0;
  uint16_t error = DosError::kFileExists;
  for (const char* c = kTemporaryChars; *c != '\0' && error == DosError::kFileExists; ++c) {
    temporary.assign(ctx.frame.base_name.data(), 8);
    temporary += ".M";
    temporary += *c;
    error = dos.CreateTemporary(temporary, &handle);
  }
  if (error != DosError::kNone) return false;
  uint32_t written = 0;
  error = dos.Write(handle, bytes.data(), bytes.size(), &written);
  const bool closed = dos.Close(handle) == DosError::kNone;
  if (error != DosError::kNone || written != bytes.size() || !closed) {
    (void)dos.Delete(temporary);
    return false;
  }
  error = dos.Delete(file);
  if ((error != DosError::kNone && error != DosError::kFileNotFound) ||
      dos.Rename(temporary, file) != DosError::kNone) {
    (void)dos.Delete(temporary);
    return false;
  }
  return true;
}

}  // namespace

void WriteResultMemoryFiles(WorkArea& ctx) {
  if (!WriteMemoryFile(ctx, "SRMCOUNT.MEM", "SRMCOUNT",
                       static_cast<double>(ctx.frame.records_written)) ||
      !WriteMemoryFile(ctx, "SRMSTAT.MEM", "SRMSTAT", static_cast<double>(ctx.status))) {
    ctx.machine->console().Write("Error writing dBASEIII memory variables");
  }
}

}  // namespace engine
