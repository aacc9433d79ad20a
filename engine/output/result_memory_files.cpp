// The result memory files written at termination when asked for: the records written and the
// status, each as one numeric memory variable in a memory file (FILE(DB3,M)).
#include <array>
#include <cstring>

#include "engine/output/output.h"
#include "platform/machine.h"

namespace engine {

namespace {

// One numeric memory variable: name, type N with the high bit, fixed bytes, length 10,
// no decimals, the value as a little-endian double, and the end-of-file byte.
std::array<uint8_t, 41> MemoryVariable(const char* name, double value) {
  std::array<uint8_t, 41> bytes{};
  std::memcpy(bytes.data(), name, std::strlen(name));
  bytes[11] = 0xCE;
  bytes[12] = 0x19;
  bytes[13] = 0x00;
  bytes[14] = 0xB7;
  bytes[15] = 0x75;
  bytes[16] = 0x0A;
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i) bytes[32 + i] = static_cast<uint8_t>(bits >> (8 * i));
  bytes[40] = 0x1A;
  return bytes;
}

bool WriteMemoryFile(platform::Dos& dos, const char* file, const char* name, double value) {
  const std::array<uint8_t, 41> bytes = MemoryVariable(name, value);
  platform::Handle handle = 0;
  if (dos.Create(file, 0, &handle) != platform::DosError::kNone) return false;
  uint32_t written = 0;
  const uint16_t error = dos.Write(handle, bytes.data(), bytes.size(), &written);
  const bool closed = dos.Close(handle) == platform::DosError::kNone;
  return error == platform::DosError::kNone && written == bytes.size() && closed;
}

}  // namespace

void WriteResultMemoryFiles(WorkArea& ctx) {
  platform::Dos& dos = ctx.machine->dos();
  if (!WriteMemoryFile(dos, "SRMCOUNT.MEM", "SRMCOUNT",
                       static_cast<double>(ctx.frame.records_written)) ||
      !WriteMemoryFile(dos, "SRMSTAT.MEM", "SRMSTAT", static_cast<double>(ctx.status))) {
    ctx.machine->console().Write("Error writing dBASEIII memory variables");
  }
}

}  // namespace engine
