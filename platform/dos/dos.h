// DOS services over the host file system: a handle table with an open-file limit, DOS error
// numbers, and DOS name resolution (an existing file or directory is found whatever the letter
// case of its name; "\" and "/" both separate directories; "X:\" starts at the root, "X:" alone
// is the current directory, and only a letter makes a drive). A new file gets its name as
// written. The device names (dos_devices.h) are devices in every service: CON is the console,
// NUL the null device, the other DOS devices are not present. Handle 0 is standard input,
// 1 standard output. Reads return fewer bytes than asked only at the end of a file (partial
// reads from pipes and terminals are continued); a seek back over the bytes of the last read
// on standard input is served from a kept copy. Writes write everything or report the error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/faults.h"

namespace platform {

using Handle = uint16_t;
inline constexpr Handle kStdinHandle = 0;
inline constexpr Handle kStdoutHandle = 1;

// DOS error numbers that callers can meet.
namespace DosError {
inline constexpr uint16_t kNone = 0;
inline constexpr uint16_t kInvalidFunction = 1;
inline constexpr uint16_t kFileNotFound = 2;
inline constexpr uint16_t kPathNotFound = 3;
inline constexpr uint16_t kTooManyOpenFiles = 4;
inline constexpr uint16_t kAccessDenied = 5;
inline constexpr uint16_t kInvalidHandle = 6;
inline constexpr uint16_t kInsufficientMemory = 8;
inline constexpr uint16_t kInvalidBlock = 9;
inline constexpr uint16_t kInvalidAccess = 12;
inline constexpr uint16_t kNotSameDevice = 17;
inline constexpr uint16_t kNoMoreFiles = 18;
inline constexpr uint16_t kNotReady = 21;  // a device that is not present (AUX, PRN, COMn, LPTn)
inline constexpr uint16_t kSeekError = 25;  // a seek that standard input or a pipe cannot serve
inline constexpr uint16_t kWriteFault = 29;
inline constexpr uint16_t kReadFault = 30;
inline constexpr uint16_t kDiskFull = 39;
inline constexpr uint16_t kFileExists = 80;
}  // namespace DosError

enum class SeekFrom : uint8_t { kStart = 0, kCurrent = 1, kEnd = 2 };

// Attribute bits of find-first and of directory entries.
namespace Attr {
inline constexpr uint8_t kReadOnly = 0x01;
inline constexpr uint8_t kHidden = 0x02;
inline constexpr uint8_t kSystem = 0x04;
inline constexpr uint8_t kDirectory = 0x10;
inline constexpr uint8_t kArchive = 0x20;
}  // namespace Attr

// The transfer area of find-first / find-next: the found name and the search state.
struct FindData {
  std::string name;  // name of the entry found, as stored
  uint8_t attributes = 0;
  uint32_t size = 0;
  // Search state kept between FindFirst and FindNext.
  std::string dir;
  std::string pattern;
  uint8_t wanted = 0;
  size_t next_index = 0;   // entries found so far
  std::string last_name;   // the search goes on after this name (byte order), so entries
                           // deleted or added between calls never make it skip one
};

// Which file a name resolves to (device and inode), for the check that an output is not
// one of the inputs.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

struct DosConfig {
  uint8_t version_major = 5;
  uint8_t version_minor = 0;
  // Largest number of handles the table can hold (standard handles included) once the
  // handle-count call has asked for more; before that call DOS allows 20.
  int open_file_limit = 40;
  // The host descriptor read as standard input (handle 0); tests set a pipe here.
  int stdin_fd = 0;
  // -1: writes to handle 1 and to CON go to the console. Otherwise standard output carries
  // data: those writes go to this descriptor byte for byte, and one that cannot be delivered
  // is a write fault (the machine then shows its console on standard error, machine.h).
  int data_fd = -1;
  // Temporary files (CreateTemporary) stay where they are when an ending signal arrives, and
  // the programs leave their work files after a failure, for diagnosis
  // (NGLIST_KEEP_WORK_FILES=1).
  bool keep_temporary_files = false;
  // Regular disk files are written behind and read ahead on an I/O thread (file_queue.h):
  // a real failure of a write is then reported by the next write or the close of its handle.
  // The machine sets this when it has more than one thread (NGLIST_ASYNC_IO=0 keeps it off).
  bool queued_io = false;
  // With queued_io: the bytes after a read are read ahead for the next one as well. The
  // machine keeps this off where the process may run on fewer than 4 cores: there the
  // calling thread would wake the I/O thread and wait for it at nearly every read, which
  // costs it more than the read.
  bool read_ahead = true;
};

struct Clock {
  uint8_t hour, minute, second, hundredths;
};

class Console;  // platform/console/console.h

class Dos {
 public:
  Dos(DosConfig config, FaultPlan* faults, Console* console);
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  DosConfig& config() { return config_; }
  // The console that CON and handle 1 show on (the machine's, when it replaces it).
  void SetConsole(Console* console);

  // Version query: major and minor.
  void Version(uint8_t* major, uint8_t* minor);
  // The handle-count call: asks DOS for room for n handles (answer given, often ignored).
  uint16_t SetHandleCount(int n);

  // Open an existing file. The low three bits of mode choose read (0), write (1) or both (2);
  // any other access code is error 12. The sharing bits are accepted and ignored.
  uint16_t Open(std::string_view name, uint8_t mode, Handle* handle);
  // Create or truncate a file (opened for reading and writing).
  uint16_t Create(std::string_view name, uint8_t attributes, Handle* handle);
  // Create a file that must not exist yet: error 80 when the name exists (in any letter
  // case); never follows a link.
  uint16_t CreateNew(std::string_view name, Handle* handle);
  // CreateNew for a file the program removes itself when done: should SIGINT, SIGTERM or
  // SIGHUP end the process while it exists (under this name, or the one a Rename gave it),
  // it is removed first; a Delete ends that. Without keep_temporary_files only.
  uint16_t CreateTemporary(std::string_view name, Handle* handle);
  // The temporary files made so far now stay when an ending signal arrives: they hold what
  // no other file holds any more.
  void KeepTemporaryFiles();
  // Reads up to count bytes; *got < count only at the end of the file. On standard input the
  // bytes of the last read are kept: a seek back over them (see Seek) makes the next reads
  // return them again first.
  uint16_t Read(Handle handle, void* buffer, uint32_t count, uint32_t* got);
  // Writes all count bytes, or reports the error (*written tells how many went out). A full
  // disk is reported as DOS reports it: no error, and *written < count. A count of 0
  // truncates the file at its current position.
  uint16_t Write(Handle handle, const void* buffer, uint32_t count, uint32_t* written);
  // Moves the file position. On standard input a move back over the bytes of the last read,
  // or forward (the bytes in between are read and dropped), is served; any other move there,
  // and every move on a pipe, is error 25. A console handle stays at position 0.
  uint16_t Seek(Handle handle, int64_t offset, SeekFrom from, uint64_t* position);
  // Closes a handle; the handle is free again even when the close reports an error. Closing a
  // standard handle never closes the process's descriptor, and handles 0-4 are never handed
  // to another file: handle 0 always means standard input (a read of it after its close
  // opens it again, since callers name standard input by handle 0 without opening it).
  uint16_t Close(Handle handle);
  uint16_t Delete(std::string_view name);
  // Renames a file; fails (error 5) when the target exists.
  uint16_t Rename(std::string_view from, std::string_view to);
  // Wildcards * and ? in the last component, matched without regard to letter case.
  // Entries with hidden, system or directory attributes are found only when asked for.
  uint16_t FindFirst(std::string_view pattern, uint8_t attributes, FindData* data);
  uint16_t FindNext(FindData* data);
  // Which file a name resolves to; error 2 when it resolves to no existing file (a device
  // name never does).
  uint16_t Identify(std::string_view name, FileId* id);
  // The device/inode of an open handle, and of standard input (handle 0) when it is
  // redirected from a regular file; error 6 for a device handle (CON, NUL, a terminal or a
  // pipe on standard input).
  uint16_t IdentifyHandle(Handle handle, FileId* id);
  // True when the handle is a character device (CON, or a terminal on standard input).
  bool IsDevice(Handle handle);

  // Clock with hundredths of a second.
  Clock GetTime();

  // The host path a DOS name resolves to (existing entries matched in any letter case;
  // a new last component kept as written). For the programs' own use (tests, messages).
  std::string Resolve(std::string_view name);

  // Number of handles now open (standard handles included).
  int OpenHandleCount() const;
  // Bytes held in the platform's buffers for writing behind and reading ahead (0 without
  // queued_io): queued writes, what was read ahead, spare buffers.
  size_t QueuedBytes() const;

  // A clock that tests can drive: when set, GetTime returns its values in turn.
  void SetClockSource(Clock (*source)(void*), void* context);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  DosConfig config_;
};

}  // namespace platform
