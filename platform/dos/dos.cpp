// The DOS file services over the host: the handle table with its open-file limit, open,
// create, read, write, seek and close with DOS error numbers, standard input with the kept
// bytes of its last read, the CON device on the console, the clock and the version query.
// The directory services (delete, rename, find, name queries) are in dos_dir.cpp.
#include "platform/dos/dos.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/console/console.h"
#include "platform/dos/dos_impl.h"
#include "platform/dos/dos_names.h"

namespace platform {

namespace {

constexpr uint8_t kAccessMask = 0x07;
constexpr uint8_t kAccessRead = 0;
constexpr uint8_t kAccessWrite = 1;
constexpr uint8_t kAccessBoth = 2;
constexpr char kCtrlZ = 0x1A;
constexpr uint32_t kNoLimit = UINT32_MAX;
constexpr size_t kSkipPiece = 64 * 1024;  // bytes read and dropped at a time by a forward seek

bool IsRegular(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

void WaitFor(int fd, short events) {
  pollfd p{fd, events, 0};
  (void)poll(&p, 1, -1);
}

// Reads until count bytes are in or the input ends: pipes and terminals hand out what they
// have, so one short host read is no end of file. Returns 0 or the errno of the failure.
int ReadFull(int fd, uint8_t* buffer, uint32_t count, uint32_t* got) {
  *got = 0;
  while (*got < count) {
    const ssize_t n = read(fd, buffer + *got, count - *got);
    if (n > 0) {
      *got += static_cast<uint32_t>(n);
    } else if (n == 0) {
      return 0;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      WaitFor(fd, POLLIN);  // a descriptor left non-blocking (the raw keyboard)
    } else {
      return errno;
    }
  }
  return 0;
}

// Writes all count bytes; returns 0 or the errno that stopped it (*written went out).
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
      return n == 0 ? ENOSPC : errno;
    }
  }
  return 0;
}

bool IsCharacterDevice(int fd) {
  struct stat st;
  return fd >= 0 && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}

int HostAccess(uint8_t access) {
  switch (access) {
    case kAccessRead:
      return O_RDONLY;
    case kAccessWrite:
      return O_WRONLY;
    default:
      return O_RDWR;
  }
}

// A name that is empty (or only a NUL) names nothing DOS could open or make.
bool IsEmptyName(std::string_view name) { return name.empty() || name.front() == '\0'; }

}  // namespace

std::string_view LastComponent(std::string_view name) {
  name = name.substr(0, name.find('\0'));
  const size_t separator = name.find_last_of("\\/");
  if (separator != std::string_view::npos) return name.substr(separator + 1);
  if (name.size() >= 2 && name[1] == ':') return name.substr(2);
  return name;
}

// ---- inner state ----

uint16_t Dos::Impl::Fault(std::string_view service, uint32_t* limit) {
  if (faults == nullptr) return DosError::kNone;
  const platform::Fault* fault = faults->Hit(service);
  if (fault == nullptr) return DosError::kNone;
  if (fault->short_count >= 0 && limit != nullptr) {
    *limit = std::min(*limit, static_cast<uint32_t>(fault->short_count));
  }
  return fault->error;
}

void Dos::Impl::FlushConsole() {
  if (console != nullptr) console->Flush();
}

void Dos::Impl::FlushConsoleBefore(Handle handle) {
  const HandleEntry* entry = Entry(handle);
  if (entry != nullptr && entry->kind == HandleKind::kFile && entry->regular) return;
  FlushConsole();
}

HandleEntry* Dos::Impl::Entry(Handle handle) {
  if (handle >= table.size()) return nullptr;
  HandleEntry& entry = table[handle];
  if (entry.kind == HandleKind::kFree) return nullptr;
  if (entry.closed) {
    // Callers name standard input by handle 0 without opening it, so it is there again.
    if (handle != kStdinHandle) return nullptr;
    entry.closed = false;
  }
  return &entry;
}

int Dos::Impl::FreeSlot(int limit) {
  const int end = std::min<int>(limit, static_cast<int>(table.size()));
  for (int slot = kStandardHandles; slot < end; ++slot) {
    if (table[slot].kind == HandleKind::kFree) return slot;
  }
  return -1;
}

int Dos::Impl::OpenLimit(const DosConfig& config) const {
  return std::clamp(std::min(requested_handles, config.open_file_limit), 0, kMaxHandles);
}

uint16_t Dos::Impl::ReadStdin(int fd, uint8_t* buffer, uint32_t count, uint32_t* got) {
  uint32_t done = 0;
  if (stdin_replay > 0) {
    // Bytes a seek back asked for come first, from the copy of the last read.
    const size_t from = stdin_kept.size() - stdin_replay;
    done = static_cast<uint32_t>(std::min<size_t>(count, stdin_replay));
    std::memcpy(buffer, stdin_kept.data() + from, done);
    stdin_replay -= done;
  }
  uint32_t fresh = 0;
  const int error = done < count ? ReadFull(fd, buffer + done, count - done, &fresh) : 0;
  stdin_consumed += fresh;
  *got = done + fresh;
  // The copy always covers the bytes just returned, so a step back over them can be served;
  // a read that only replayed kept bytes leaves the copy as it is.
  if (fresh > 0) stdin_kept.assign(reinterpret_cast<const char*>(buffer), *got);
  return error == 0 ? DosError::kNone : DosErrorFromErrno(error);
}

uint16_t Dos::Impl::SeekStdin(int fd, int64_t offset, SeekFrom from, uint64_t* position) {
  const uint64_t here = stdin_consumed - stdin_replay;
  int64_t target = 0;
  switch (from) {
    case SeekFrom::kStart:
      target = offset;
      break;
    case SeekFrom::kCurrent:
      if (__builtin_add_overflow(static_cast<int64_t>(here), offset, &target)) {
        return DosError::kSeekError;
      }
      break;
    case SeekFrom::kEnd:
      return DosError::kSeekError;
  }
  const uint64_t kept_start = stdin_consumed - stdin_kept.size();
  if (target < 0 || static_cast<uint64_t>(target) < kept_start) return DosError::kSeekError;
  const uint64_t wanted = static_cast<uint64_t>(target);
  if (wanted <= stdin_consumed) {
    stdin_replay = static_cast<size_t>(stdin_consumed - wanted);
    *position = wanted;
    return DosError::kNone;
  }
  // Forward past everything read so far: the bytes in between are read and dropped.
  stdin_replay = 0;
  stdin_kept.clear();
  std::vector<uint8_t> scratch(
      static_cast<size_t>(std::min<uint64_t>(wanted - stdin_consumed, kSkipPiece)));
  while (stdin_consumed < wanted) {
    const uint32_t ask =
        static_cast<uint32_t>(std::min<uint64_t>(wanted - stdin_consumed, scratch.size()));
    uint32_t got = 0;
    const int error = ReadFull(fd, scratch.data(), ask, &got);
    stdin_consumed += got;
    if (error != 0) return DosErrorFromErrno(error);
    if (got < ask) break;  // the input ended before the position
  }
  *position = stdin_consumed;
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

// ---- services ----

Dos::Dos(DosConfig config, FaultPlan* faults, Console* console)
    : impl_(std::make_unique<Impl>()), config_(config) {
  impl_->faults = faults;
  impl_->console = console;
  impl_->table.resize(kMaxHandles);
  impl_->table[0] = {HandleKind::kStdin, -1, true, false, false};
  impl_->table[1] = {HandleKind::kStdout, -1, true, true, false};
  impl_->table[2] = {HandleKind::kStderr, STDERR_FILENO, false, true, false};
  impl_->table[3] = {HandleKind::kNull, -1, true, true, false};
  impl_->table[4] = {HandleKind::kNull, -1, true, true, false};
}

Dos::~Dos() {
  for (HandleEntry& entry : impl_->table) {
    if (entry.kind == HandleKind::kFile && entry.fd >= 0) close(entry.fd);
  }
}

void Dos::Version(uint8_t* major, uint8_t* minor) {
  *major = config_.version_major;
  *minor = config_.version_minor;
}

uint16_t Dos::SetHandleCount(int n) {
  impl_->FlushConsole();
  if (n > kMaxHandles) return DosError::kInsufficientMemory;
  // A count up to the default keeps the default table.
  impl_->requested_handles = std::max(n, kDosDefaultHandles);
  return DosError::kNone;
}

uint16_t Dos::Open(std::string_view name, uint8_t mode, Handle* handle) {
  impl_->FlushConsole();
  if (const uint16_t fault = impl_->Fault("open")) return fault;
  const uint8_t access = mode & kAccessMask;
  if (access > kAccessBoth) return DosError::kInvalidAccess;
  const int slot = impl_->FreeSlot(impl_->OpenLimit(config_));
  if (slot < 0) return DosError::kTooManyOpenFiles;
  HandleEntry& entry = impl_->table[slot];
  if (IsConsoleName(name)) {
    entry = {HandleKind::kConsole, -1, access != kAccessWrite, access != kAccessRead, false};
    *handle = static_cast<Handle>(slot);
    return DosError::kNone;
  }
  if (IsEmptyName(name)) return DosError::kPathNotFound;
  const ResolvedName resolved = ResolveDosName(name);
  if (!resolved.found) {
    return resolved.parent_found ? DosError::kFileNotFound : DosError::kPathNotFound;
  }
  const int fd = open(resolved.path.c_str(), HostAccess(access) | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return DosErrorFromErrno(errno, resolved.parent_found);
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return DosError::kAccessDenied;  // a directory is no file to open
  }
  entry = {HandleKind::kFile,     fd,    access != kAccessWrite,
           access != kAccessRead, false, S_ISREG(st.st_mode)};
  *handle = static_cast<Handle>(slot);
  return DosError::kNone;
}

uint16_t Dos::Create(std::string_view name, uint8_t attributes, Handle* handle) {
  impl_->FlushConsole();
  if (const uint16_t fault = impl_->Fault("create")) return fault;
  const int slot = impl_->FreeSlot(impl_->OpenLimit(config_));
  if (slot < 0) return DosError::kTooManyOpenFiles;
  HandleEntry& entry = impl_->table[slot];
  if (IsConsoleName(name)) {
    entry = {HandleKind::kConsole, -1, true, true, false};
    *handle = static_cast<Handle>(slot);
    return DosError::kNone;
  }
  // Neither a directory nor a volume label is made by this call.
  if ((attributes & (Attr::kDirectory | 0x08)) != 0) return DosError::kAccessDenied;
  if (IsEmptyName(name)) return DosError::kPathNotFound;
  const ResolvedName resolved = ResolveDosName(name);
  if (!resolved.parent_found) return DosError::kPathNotFound;
  // A read-only file is still written through the handle that made it.
  const mode_t permissions = (attributes & Attr::kReadOnly) != 0 ? 0444 : 0666;
  const int fd =
      open(resolved.path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, permissions);
  if (fd < 0) return DosErrorFromErrno(errno, resolved.parent_found);
  entry = {HandleKind::kFile, fd, true, true, false, IsRegular(fd)};
  *handle = static_cast<Handle>(slot);
  return DosError::kNone;
}

uint16_t Dos::CreateNew(std::string_view name, Handle* handle) {
  impl_->FlushConsole();
  if (const uint16_t fault = impl_->Fault("createnew")) return fault;
  if (IsConsoleName(name)) return DosError::kFileExists;
  const int slot = impl_->FreeSlot(impl_->OpenLimit(config_));
  if (slot < 0) return DosError::kTooManyOpenFiles;
  if (IsEmptyName(name)) return DosError::kPathNotFound;
  const ResolvedName resolved = ResolveDosName(name);
  if (!resolved.parent_found) return DosError::kPathNotFound;
  if (resolved.found) return DosError::kFileExists;  // in any letter case, a link included
  const int fd = open(resolved.path.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return DosErrorFromErrno(errno, resolved.parent_found);
  impl_->table[slot] = {HandleKind::kFile, fd, true, true, false, IsRegular(fd)};
  *handle = static_cast<Handle>(slot);
  return DosError::kNone;
}

uint16_t Dos::Read(Handle handle, void* buffer, uint32_t count, uint32_t* got) {
  *got = 0;
  impl_->FlushConsoleBefore(handle);
  uint32_t limit = kNoLimit;
  const uint16_t fault = impl_->Fault("read", &limit);
  if (fault != DosError::kNone && limit == kNoLimit) return fault;
  HandleEntry* entry = impl_->Entry(handle);
  if (entry == nullptr) return DosError::kInvalidHandle;
  if (!entry->readable) return DosError::kAccessDenied;
  const uint32_t n = std::min(count, limit);
  auto* bytes = static_cast<uint8_t*>(buffer);
  uint16_t error = DosError::kNone;
  switch (entry->kind) {
    case HandleKind::kFile:
      if (const int e = ReadFull(entry->fd, bytes, n, got); e != 0) error = DosErrorFromErrno(e);
      break;
    case HandleKind::kStdin:
      error = impl_->ReadStdin(config_.stdin_fd, bytes, n, got);
      break;
    case HandleKind::kConsole:
    case HandleKind::kStdout:
      *got = impl_->ReadConsole(bytes, n);
      break;
    default:
      break;  // the null devices read nothing
  }
  return fault != DosError::kNone ? fault : error;
}

uint16_t Dos::Write(Handle handle, const void* buffer, uint32_t count, uint32_t* written) {
  *written = 0;
  impl_->FlushConsoleBefore(handle);
  uint32_t limit = kNoLimit;
  const uint16_t fault = impl_->Fault("write", &limit);
  if (fault != DosError::kNone && limit == kNoLimit) return fault;
  HandleEntry* entry = impl_->Entry(handle);
  if (entry == nullptr) return DosError::kInvalidHandle;
  if (!entry->writable) return DosError::kAccessDenied;
  const uint32_t n = std::min(count, limit);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  uint16_t error = DosError::kNone;
  switch (entry->kind) {
    case HandleKind::kFile: {
      if (count == 0) {
        // A write of nothing sets the end of the file at the current position.
        const off_t here = lseek(entry->fd, 0, SEEK_CUR);
        if (here < 0 || ftruncate(entry->fd, here) != 0) {
          error = DosErrorFromErrno(errno, true, true);
        }
        break;
      }
      const int e = WriteFull(entry->fd, bytes, n, written);
      // A full disk is no error to DOS: the caller sees fewer bytes written than asked.
      if (e != 0 && e != ENOSPC && e != EDQUOT && e != EFBIG) {
        error = DosErrorFromErrno(e, true, true);
      }
      break;
    }
    case HandleKind::kConsole:
    case HandleKind::kStdout:
      if (impl_->console != nullptr) {
        for (uint32_t i = 0; i < n; ++i) impl_->console->Put(static_cast<char>(bytes[i]));
        impl_->console->Flush();
      }
      *written = n;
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
  if (const uint16_t fault = impl_->Fault("seek")) return fault;
  HandleEntry* entry = impl_->Entry(handle);
  if (entry == nullptr) return DosError::kInvalidHandle;
  switch (entry->kind) {
    case HandleKind::kFile: {
      const int whence = from == SeekFrom::kStart     ? SEEK_SET
                         : from == SeekFrom::kCurrent ? SEEK_CUR
                                                      : SEEK_END;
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

uint16_t Dos::Close(Handle handle) {
  impl_->FlushConsoleBefore(handle);
  const uint16_t fault = impl_->Fault("close");
  HandleEntry* entry = impl_->Entry(handle);
  if (entry == nullptr) return fault != DosError::kNone ? fault : DosError::kInvalidHandle;
  uint16_t error = DosError::kNone;
  if (handle < kStandardHandles) {
    // The process's own descriptors stay open; the slot is kept for its standard use.
    entry->closed = true;
    if (handle == kStdinHandle) {
      // Bytes a step back asked for are still the next of standard input; the rest of the
      // copy is no longer needed.
      impl_->stdin_kept.erase(0, impl_->stdin_kept.size() - impl_->stdin_replay);
    }
  } else {
    if (entry->kind == HandleKind::kFile && close(entry->fd) != 0) {
      error = DosErrorFromErrno(errno, true, true);
    }
    *entry = HandleEntry{};
  }
  return fault != DosError::kNone ? fault : error;
}

uint16_t Dos::IdentifyHandle(Handle handle, FileId* id) {
  HandleEntry* entry = impl_->Entry(handle);
  if (entry == nullptr || entry->kind != HandleKind::kFile) return DosError::kInvalidHandle;
  struct stat st;
  if (fstat(entry->fd, &st) != 0) return DosErrorFromErrno(errno);
  id->device = static_cast<uint64_t>(st.st_dev);
  id->inode = static_cast<uint64_t>(st.st_ino);
  return DosError::kNone;
}

bool Dos::IsDevice(Handle handle) {
  HandleEntry* entry = impl_->Entry(handle);
  if (entry == nullptr) return false;
  switch (entry->kind) {
    case HandleKind::kConsole:
    case HandleKind::kStdout:
    case HandleKind::kNull:
      return true;
    case HandleKind::kStdin:
      return IsCharacterDevice(config_.stdin_fd);
    case HandleKind::kStderr:
    case HandleKind::kFile:
      return IsCharacterDevice(entry->fd);
    default:
      return false;
  }
}

Clock Dos::GetTime() {
  if (impl_->clock_source != nullptr) return impl_->clock_source(impl_->clock_context);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return Clock{static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_min),
               static_cast<uint8_t>(std::min(local.tm_sec, 59)),
               static_cast<uint8_t>(now.tv_nsec / 10'000'000)};
}

void Dos::SetClockSource(Clock (*source)(void*), void* context) {
  impl_->clock_source = source;
  impl_->clock_context = context;
}

int Dos::OpenHandleCount() const {
  // The standard handles always hold their slots.
  int count = kStandardHandles;
  for (size_t slot = kStandardHandles; slot < impl_->table.size(); ++slot) {
    if (impl_->table[slot].kind != HandleKind::kFree) ++count;
  }
  return count;
}

}  // namespace platform
