// Inner state of the DOS services, shared by their sources: the handle table and its services
// (dos.cpp), reads, writes and seeks (dos_transfer.cpp), standard input with its kept bytes
// (dos_stdin.cpp), the devices (dos_devices.cpp) and the directory services (dos_dir.cpp).
// Not for use outside platform/dos.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_devices.h"
#include "platform/dos/file_queue.h"

namespace platform {

class Console;

enum class HandleKind : uint8_t {
  kFree,     // no file
  kFile,     // a host file descriptor
  kConsole,  // the CON device
  kStdin,    // handle 0
  kStdout,   // handle 1: the console
  kStderr,   // handle 2: the host's standard error
  kNull,     // NUL, and handles 3 and 4 (AUX, PRN): take writes, read nothing
};

struct HandleEntry {
  HandleKind kind = HandleKind::kFree;
  int fd = -1;
  bool readable = false;
  bool writable = false;
  bool closed = false;   // a standard handle that was closed (its slot is never reused)
  bool regular = false;  // kFile on a regular host file (not a terminal, pipe or device)
  // Made by Create: removed if an ending signal comes before the handle is closed.
  bool unfinished = false;
};

inline constexpr int kStandardHandles = 5;
inline constexpr int kDosDefaultHandles = 20;  // before the handle-count call asks for more
inline constexpr int kMaxHandles = 255;

struct Dos::Impl {
  FaultPlan* faults = nullptr;
  Console* console = nullptr;
  std::vector<HandleEntry> table;
  int requested_handles = kDosDefaultHandles;
  // Write-behind and read-ahead of the regular files (DosConfig::queued_io), or null.
  std::unique_ptr<FileQueue> queue;

  // Standard input: the bytes returned by the last read, and how many of them at its end a
  // seek back has asked to be returned again.
  std::string stdin_kept;
  size_t stdin_replay = 0;
  uint64_t stdin_consumed = 0;  // bytes taken from the host descriptor so far

  // Console input: the rest of the last line typed (with its CR LF) not yet read; a line
  // with Ctrl-Z ends the read that reaches the Ctrl-Z, as at the end of a file.
  std::string console_pending;
  bool console_end_mark = false;

  Clock (*clock_source)(void*) = nullptr;
  void* clock_context = nullptr;

  // Counts one call of the service; returns the DOS error a fault plan asks for (0: none)
  // and, for a short transfer, lowers *limit.
  uint16_t Fault(std::string_view service, uint32_t* limit = nullptr);
  // Sends out pending console output before a DOS service runs, so that the screen and the
  // files stay in order.
  void FlushConsole();
  // The console output shown so far goes out before a call on the handle, unless the handle
  // is a regular file, whose reads and writes nobody sees in the same stream.
  void FlushConsoleBefore(Handle handle);
  // The entry of an open handle, or nullptr.
  HandleEntry* Entry(Handle handle);
  // True when the handle's transfers go through the queue.
  bool Queued(Handle handle) const { return queue != nullptr && queue->Attached(handle); }
  // Queued writes to the file at host path are done, and its read-ahead dropped, before a
  // name service reaches it.
  void Settle(const std::string& path) {
    if (queue != nullptr) queue->SettlePath(path);
  }
  // The handle at slot, just opened on fd, goes through the queue when it is a regular file.
  void AttachQueued(int slot);
  // The lowest free handle above the standard ones within the open-file limit, or -1.
  int FreeSlot(int limit);
  // The open-file limit now in force: what the handle-count call asked for (20 before it),
  // within what the configuration allows.
  int OpenLimit(const DosConfig& config) const;

  // The start of a read or write: the console output sent, the fault plan asked (a short
  // transfer lowers *count, its error is kept in *fault for the end of the call), the handle
  // checked for the direction. Returns the error that ends the call before any transfer.
  uint16_t BeginTransfer(Handle handle, bool writing, uint32_t* count, uint16_t* fault,
                         HandleEntry** entry);

  // Standard input on the host descriptor fd, with the step back over the last read.
  uint16_t ReadStdin(int fd, uint8_t* buffer, uint32_t count, uint32_t* got);
  uint16_t SeekStdin(int fd, int64_t offset, SeekFrom from, uint64_t* position);
  // Console input, line by line as typed; fewer than count bytes only at the end of input
  // or after a Ctrl-Z.
  uint32_t ReadConsole(uint8_t* buffer, uint32_t count);
  // A write to CON or handle 1: to the console, or byte for byte to the data descriptor
  // when standard output carries data (data_fd >= 0).
  uint16_t WriteConsole(int data_fd, const uint8_t* bytes, uint32_t count, uint32_t* written);
  // Puts the entry of an open or create of a device name into the table at slot (CON or NUL,
  // with the access asked); the error for a device that is not present or in a directory that
  // does not exist.
  uint16_t OpenDevice(std::string_view name, DosDevice device, bool readable, bool writable,
                      int slot);
};

// The last component of a DOS name as written (after the last "\" or "/", or after a drive
// letter and its colon): a view into name, good as long as name's bytes are.
std::string_view LastComponent(std::string_view name);

// ---- host descriptors ----

// Reads until count bytes are in or the input ends: pipes and terminals hand out what they
// have, so one short host read is no end of file. Returns 0 or the errno of the failure.
int ReadFull(int fd, uint8_t* buffer, uint32_t count, uint32_t* got);
// Writes all count bytes; returns 0 or the errno that stopped it (*written went out).
int WriteFull(int fd, const uint8_t* buffer, uint32_t count, uint32_t* written);
// A full disk is no error to DOS: the caller sees fewer bytes written than asked.
bool IsDiskFull(int error);
bool IsRegularFile(int fd);
bool IsCharacterDevice(int fd);

}  // namespace platform
