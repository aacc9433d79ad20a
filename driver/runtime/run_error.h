// The run time's errors: a failed file operation of the program stops it with the message of
// the error ("File not found", "Input past end of file", ...) and a non-zero exit code. They are
// thrown as RunError and caught once, in the program's main.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/console/console.h"

namespace driver {

namespace RunMessage {
inline constexpr char kFileNotFound[] = "File not found";
inline constexpr char kInputPastEnd[] = "Input past end of file";
inline constexpr char kPathFileAccess[] = "Path/File access error";
inline constexpr char kPathNotFound[] = "Path not found";
inline constexpr char kFileExists[] = "File already exists";
inline constexpr char kTooManyFiles[] = "Too many files";
inline constexpr char kDiskFull[] = "Disk full";
inline constexpr char kDeviceIo[] = "Device I/O error";
}  // namespace RunMessage

// The exit code of a program stopped by a run-time error.
inline constexpr int kRunErrorExitCode = 1;

class RunError : public std::runtime_error {
 public:
  explicit RunError(const std::string& message) : std::runtime_error(message) {}
};

// The run time's message for a DOS error of a file operation.
const char* MessageForDosError(uint16_t dos_error);

// Throws the RunError of a DOS error (no-op for 0).
void ThrowOnDosError(uint16_t dos_error);

// Shows the error's message on a line of its own.
void PrintRunError(platform::Console& console, const RunError& error);

}  // namespace driver
