// Write-behind and read-ahead for the regular disk files of the DOS services, on one I/O
// thread of the platform. Internal to platform/dos: the DOS services attach a handle when it
// opens a regular file, and its reads, writes, seeks and its close come here instead of going
// straight to the host descriptor.
//
// A write is copied into a buffer of the platform and queued; the I/O thread writes the
// queued buffers in order, at the position each was given, and the call returns the whole
// count. A real failure of a queued write (a full disk, an I/O error, a short write) is
// kept on the handle: nothing queued after it is written, and the next write (after the
// queue had room for it) or the close of that handle reports it as a failed write would (a
// full disk as fewer bytes written, without an error; in a close as the full-disk error).
// A write much shorter than the one before it is most often the last of its file: it waits for the
// queue and is written at once, so that the failure of any write before it is still reported
// by a write. A write or read of less than 4 KB goes straight to the host (after the queue):
// handing it over would cost about as much. After a failure was reported the handle is written directly, as before, from the
// end of the bytes that did reach the file.
//
// After a read of n bytes the I/O thread reads the n bytes that follow into a buffer of the
// handle (unless the queue was made without read-ahead); a read at a place those buffers hold
// (the same place, or a step back into them over the bytes of an unfinished record) is served
// from them by a copy, and one that starts a step before them reads only the bytes in front
// from the host. The buffers of a file are dropped
// when any handle writes it, cuts it, or the name services reach it.
//
// The position of an attached handle is kept here (the transfers name their place), so that a
// queued write and a read-ahead never move it; a seek still goes to the host to be checked
// as before. Everything that looks at the file from outside its handle (the size, an open or
// create of its name, rename, delete, find) first waits until the queued writes to it are
// done. The I/O thread holds no signal and never names a file, so an ending signal that
// removes the process's unfinished files is neither blocked by it nor undone by a write.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dos/dos.h"

namespace platform {

class FileQueue {
 public:
  // Without read_ahead every read goes to the host in its call; writes are still queued.
  explicit FileQueue(bool read_ahead = true);
  ~FileQueue();  // waits for every queued write, then ends the I/O thread
  FileQueue(const FileQueue&) = delete;
  FileQueue& operator=(const FileQueue&) = delete;

  // The handle now names the regular file fd (device and inode given), at position 0.
  void Attach(Handle handle, int fd, dev_t device, ino_t inode);
  // What is written through the attached handle is sent on to the disk as it goes, in steps
  // of a few megabytes, by the I/O thread. For a file that was cut to nothing when it was
  // created: ext4 writes such a file out at its close, which otherwise takes the closing call
  // tens of milliseconds for a file of a few hundred megabytes.
  void WriteOutBehind(Handle handle);
  bool Attached(Handle handle) const;
  // Before the descriptor is closed: waits for the handle's queued work and lets it go.
  // Returns the DOS error of a queued write that failed and was not reported yet.
  uint16_t Detach(Handle handle);

  // The transfers of an attached handle at its position, with the results the direct calls
  // give. count is at least 1.
  uint16_t Read(Handle handle, uint8_t* buffer, uint32_t count, uint32_t* got);
  uint16_t Write(Handle handle, const uint8_t* buffer, uint32_t count, uint32_t* written);
  // The write of nothing: the file ends at the handle's position.
  uint16_t Truncate(Handle handle);
  uint16_t Seek(Handle handle, int64_t offset, SeekFrom from, uint64_t* position);

  // Waits until the queued writes to the file at host path are done and drops what was read
  // ahead of it (a name service is about to reach it).
  void SettlePath(const std::string& path);
  // The same for every file (a directory search reports sizes).
  void SettleAll();

  // Bytes in the buffers of the platform now (queued writes, read-ahead and spare buffers).
  size_t BufferedBytes() const;

  // For tests: the I/O thread writes through this function instead of pwrite, so that a
  // failure of the host (EIO, a short write) can be made to happen behind a queued write.
  using HostWrite = ssize_t (*)(int fd, const void* bytes, size_t count, off_t offset);
  static void SetHostWriteForTest(HostWrite write);
  // For tests: every read of the host, on either thread, goes through this function.
  using HostRead = ssize_t (*)(int fd, void* bytes, size_t count, off_t offset);
  static void SetHostReadForTest(HostRead read);
  // For tests: the I/O thread starts the writing out of a range (WriteOutBehind) through this.
  using HostWriteOut = int (*)(int fd, off_t offset, off_t count);
  static void SetHostWriteOutForTest(HostWriteOut write_out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
