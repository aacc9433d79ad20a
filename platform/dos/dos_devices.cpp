// The devices of the DOS layer: which names are devices, the opening of CON and NUL, the
// console device read line by line as typed, and console writes, which go to the screen or,
// when standard output carries data, byte for byte to standard output.
#include "platform/dos/dos_devices.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/console/console.h"
#include "platform/dos/dos_impl.h"
#include "platform/dos/dos_names.h"

namespace platform {

namespace {

constexpr char kCtrlZ = 0x1A;

struct DeviceName {
  std::string_view name;
  DosDevice device;
};
constexpr DeviceName kDevices[] = {
    {"CON", DosDevice::kConsole}, {"NUL", DosDevice::kNull},    {"AUX", DosDevice::kAbsent},
    {"PRN", DosDevice::kAbsent},  {"COM1", DosDevice::kAbsent}, {"COM2", DosDevice::kAbsent},
    {"COM3", DosDevice::kAbsent}, {"COM4", DosDevice::kAbsent}, {"LPT1", DosDevice::kAbsent},
    {"LPT2", DosDevice::kAbsent}, {"LPT3", DosDevice::kAbsent},
};

}  // namespace

DosDevice DeviceOf(std::string_view name) {
  std::string_view base = LastComponent(name);
  if (!base.empty() && base.back() == ':') base.remove_suffix(1);
  // Whatever follows the first full stop is an extension, which a device name ignores.
  base = base.substr(0, base.find('.'));
  for (const DeviceName& d : kDevices) {
    if (EqualsIgnoringCase(base, d.name)) return d.device;
  }
  return DosDevice::kNone;
}

uint16_t Dos::Impl::OpenDevice(std::string_view name, DosDevice device, bool readable,
                               bool writable, int slot) {
  if (device == DosDevice::kAbsent) return DosError::kNotReady;
  // A device is in every directory that exists, and in no other.
  const bool in_directory = LastComponent(name).data() != name.data();
  if (in_directory && !ResolveDosName(name).parent_found) return DosError::kPathNotFound;
  const HandleKind kind = device == DosDevice::kConsole ? HandleKind::kConsole : HandleKind::kNull;
  table[slot] = {kind, -1, readable, writable, false};
  return DosError::kNone;
}

uint32_t Dos::Impl::ReadConsole(uint8_t* buffer, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    if (console_pending.empty()) {
      std::string line;
      if (console == nullptr || !console->ReadLine(&line)) break;
      const size_t mark = line.find(kCtrlZ);
      if (mark != std::string::npos) {
        console_pending = line.substr(0, mark + 1);
        console_end_mark = true;
      } else {
        console_pending = line + "\r\n";
      }
    }
    const uint32_t n =
        static_cast<uint32_t>(std::min<size_t>(count - done, console_pending.size()));
    std::memcpy(buffer + done, console_pending.data(), n);
    console_pending.erase(0, n);
    done += n;
    if (console_end_mark && console_pending.empty()) {
      console_end_mark = false;
      break;
    }
  }
  return done;
}

uint16_t Dos::Impl::WriteConsole(int data_fd, const uint8_t* bytes, uint32_t count,
                                 uint32_t* written) {
  if (data_fd >= 0) {
    // Data for standard output is the job's result: a write that cannot be delivered (a
    // reader that went away) is an error, never dropped as a message would be; a full disk
    // is a short write, as for a file.
    const int error = WriteFull(data_fd, bytes, count, written);
    return error == 0 || IsDiskFull(error) ? DosError::kNone : DosErrorFromErrno(error, true, true);
  }
  if (console != nullptr) {
    for (uint32_t i = 0; i < count; ++i) console->Put(static_cast<char>(bytes[i]));
    console->Flush();
  }
  *written = count;
  return DosError::kNone;
}

}  // namespace platform
