// The DOS device names. A name whose last component, without its extension and without a
// trailing colon, is a device name stands for that device in any directory, on any drive and
// in any letter case: "nul", "NUL.TXT", "c:nul" and "sub\Nul" are all the null device. No
// service ever makes, deletes or renames a file of such a name.
//   CON         the console (reads are typed lines, writes are shown)
//   NUL         the null device: writes are taken and dropped, reads find the end of file
//   AUX, PRN, COM1-COM4, LPT1-LPT3
//               devices this machine does not have: every service refuses them with
//               DOS error 21 (not ready)
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

enum class DosDevice : uint8_t {
  kNone,     // a file name
  kConsole,  // CON
  kNull,     // NUL
  kAbsent,   // a device that is not present
};

// The device a name stands for (the name ends at its first NUL byte).
DosDevice DeviceOf(std::string_view name);

}  // namespace platform
