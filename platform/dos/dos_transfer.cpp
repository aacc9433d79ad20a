// Reads, writes and seeks on DOS handles, by the kind of each handle: host files read and
// written whole (a short host read or write is continued), standard input with its kept
// bytes, the console and null devices. A full disk is a short write without an error.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos/dos_impl.h"
#include "platform/dos/dos_names.h"

namespace platform {

namespace {

// Preset by BeginTransfer before it asks for a fault. A limit still at this value afterwards means
// that no byte count was set.
constexpr uint32_t kNoLimit = UINT32_MAX;

// Blocks without a timeout until the descriptor is ready. The result of poll is dropped because
// the callers loop back to read or write, which reports any real error itself.
void WaitFor(int fd, short events) {
  pollfd p{fd, events, 0};
  (void)poll(&p, 1, -1);
}

}  // namespace

// ---- host descriptors ----

int ReadFull(int fd, uint8_t* buffer, uint32_t count, uint32_t* got) {
  *got = 0;
  // A count of 0 never enters the loop, so the descriptor is not touched. Otherwise each pass asks
  // only for what is still missing: with count 10 and a first read of 4, the next asks for 6 at
  // buffer + 4.
  while (*got < count) {
    const ssize_t n = read(fd, buffer + *got, count - *got);
    if (n > 0) {
      *got += static_cast<uint32_t>(n);
    } else if (n == 0) {
      // The end of the file is a success; the caller sees it only as *got below count.
      return 0;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      WaitFor(fd, POLLIN);  // a descriptor left non-blocking (the raw keyboard)
    } else {
      // Bytes read before the failure stay counted in *got.
      return errno;
    }
  }
  return 0;
}

int WriteFull(int fd, const uint8_t* buffer, uint32_t count, uint32_t* written) {
  *written = 0;
  while (*written < count) {
    const ssize_t n = write(fd, buffer + *written, count - *written);
    if (n > 0) {
      *written += static_cast<uint32_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      WaitFor(fd, POLLOUT);
    } else {
      // A write that takes 0 bytes sets no errno and would repeat forever, so it is reported as a
      // full disk.
      return n == 0 ? ENOSPC : errno;
    }
  }
  return 0;
}

// Dos::Write uses this on files to tell a short write, which succeeds, from a real failure.
bool IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

bool IsRegularFile(int fd) {
  struct stat st;
  return fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool IsCharacterDevice(int fd) {
  struct stat st;
  return fd >= 0 && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}

// ---- transfers ----

uint16_t Dos::Impl::BeginTransfer(Handle handle, bool writing, uint32_t* count, uint16_t* fault,
                                  HandleEntry** entry) {
  FlushConsoleBefore(handle);
  uint32_t limit = kNoLimit;
  *fault = Fault(writing ? "write" : "read", &limit);
  // A fault without a limit refuses the call before the handle is even looked up. A fault with a
  // limit lets the transfer run cut short, and the caller returns the fault afterwards: for a
  // write of 100 bytes with limit 40, 40 are passed on.
  if (*fault != DosError::kNone && limit == kNoLimit) return *fault;
  *entry = Entry(handle);
  if (*entry == nullptr) return DosError::kInvalidHandle;
  if (!(writing ? (*entry)->writable : (*entry)->readable)) return DosError::kAccessDenied;
  *count = std::min(*count, limit);
  return DosError::kNone;
}

uint16_t Dos::Read(Handle handle, void* buffer, uint32_t count, uint32_t* got) {
  *got = 0;
  uint16_t fault = DosError::kNone;
  HandleEntry* entry = nullptr;
  uint32_t n = count;
  // Lowers n to the limit of a fault, if there is one, while count keeps what the program asked
  // for.
  if (const uint16_t refused = impl_->BeginTransfer(handle, false, &n, &fault, &entry)) {
    return refused;
  }
  auto* bytes = static_cast<uint8_t*>(buffer);
  uint16_t error = DosError::kNone;
  switch (entry->kind) {
    case HandleKind::kFile:
      if (impl_->Queued(handle)) {
        error = impl_->queue->Read(handle, bytes, n, got);
      } else if (const int e = ReadFull(entry->fd, bytes, n, got); e != 0) {
        error = DosErrorFromErrno(e);
      }
      break;
    case HandleKind::kStdin:
      error = impl_->ReadStdin(config_.stdin_fd, bytes, n, got);
      break;
    case HandleKind::kConsole:
    case HandleKind::kStdout:
      *got = impl_->ReadConsole(bytes, n);
      break;
    default:
      break;  // the null devices read nothing: the end of the file
  }
  // A planned fault takes precedence over the transfer's own result, and *got still tells how many
  // bytes arrived.
  return fault != DosError::kNone ? fault : error;
}

uint16_t Dos::Write(Handle handle, const void* buffer, uint32_t count, uint32_t* written) {
  *written = 0;
  uint16_t fault = DosError::kNone;
  HandleEntry* entry = nullptr;
  uint32_t n = count;
  if (const uint16_t refused = impl_->BeginTransfer(handle, true, &n, &fault, &entry)) {
    return refused;
  }
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  uint16_t error = DosError::kNone;
  switch (entry->kind) {
    case HandleKind::kFile: {
      if (impl_->Queued(handle)) {
        // Tests count, not n: a fault with limit 0 makes n zero on a write that was not empty, and
        // that must not cut the file.
        error = count == 0 ? impl_->queue->Truncate(handle)
                           : impl_->queue->Write(handle, bytes, n, written);
        break;
      }
      if (count == 0) {
        // A write of nothing sets the end of the file at the current position.
        const off_t here = lseek(entry->fd, 0, SEEK_CUR);
        // ftruncate works both ways: a position past the end lengthens the file with zeros. It
        // does not move the position.
        if (here < 0 || ftruncate(entry->fd, here) != 0) {
          error = DosErrorFromErrno(errno, true, true);
        }
        break;
      }
      const int e = WriteFull(entry->fd, bytes, n, written);
      // When the disk fills after 200 of 512 bytes, error stays kNone and *written is 200, so the
      // program must compare the counts.
      if (e != 0 && !IsDiskFull(e)) error = DosErrorFromErrno(e, true, true);
      break;
    }
    case HandleKind::kConsole:
    case HandleKind::kStdout:
      error = impl_->WriteConsole(config_.data_fd, bytes, n, written);
      break;
    case HandleKind::kStderr:
      if (const int e = WriteFull(entry->fd, bytes, n, written); e != 0) {
        error = DosErrorFromErrno(e, true, true);
      }
      break;
    default:
      *written = n;  // the null devices take everything
      break;
  }
  return fault != DosError::kNone ? fault : error;
}

uint16_t Dos::Seek(Handle handle, int64_t offset, SeekFrom from, uint64_t* position) {
  impl_->FlushConsoleBefore(handle);
  // No limit is passed here, since a seek cannot be done in part; a fault ends the call with
  // *position unset.
  if (const uint16_t fault = impl_->Fault("seek")) return fault;
  HandleEntry* entry = impl_->Entry(handle);
  if (entry == nullptr) return DosError::kInvalidHandle;
  switch (entry->kind) {
    case HandleKind::kFile: {
      if (impl_->Queued(handle)) return impl_->queue->Seek(handle, offset, from, position);
      const int whence = from == SeekFrom::kStart     ? SEEK_SET
                         : from == SeekFrom::kCurrent ? SEEK_CUR
                                                      : SEEK_END;
      // Moving past the end is allowed and does not change the size. In a file of 100 bytes,
      // offset -10 from the end gives 90, and -110 fails with EINVAL.
      const off_t at = lseek(entry->fd, static_cast<off_t>(offset), whence);
      if (at < 0) {
        // A move before the start of the file, or any move on a pipe.
        return errno == EINVAL || errno == ESPIPE ? DosError::kSeekError : DosErrorFromErrno(errno);
      }
      *position = static_cast<uint64_t>(at);
      return DosError::kNone;
    }
    case HandleKind::kStdin:
      return impl_->SeekStdin(config_.stdin_fd, offset, from, position);
    default:
      *position = 0;  // devices have no position
      return DosError::kNone;
  }
}

}  // namespace platform
