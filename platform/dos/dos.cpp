// The DOS handle table and the services that fill and empty it: open, create and
// create-new (host files and the devices), close, the queries on a handle, the handle-count
// call, the clock and the version. Transfers are in dos_transfer.cpp, standard input in
// dos_stdin.cpp, the devices in dos_devices.cpp, the directory services in dos_dir.cpp.
#include "platform/dos/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/console/console.h"
#include "platform/dos/dos_devices.h"
#include "platform/dos/dos_impl.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/removal_on_signal.h"

namespace platform {

namespace {

constexpr uint8_t kAccessMask = 0x07;
constexpr uint8_t kAccessRead = 0;
constexpr uint8_t kAccessWrite = 1;
constexpr uint8_t kAccessBoth = 2;
// An existing file at least this large that a create cuts to nothing is written out behind
// (FileQueue::WriteOutBehind).
constexpr off_t kWriteOutBehindBytes = 1 << 20;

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
  if (HasDrive(name)) return name.substr(2);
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

void Dos::Impl::AttachQueued(int slot) {
  const HandleEntry& entry = table[slot];
  if (queue == nullptr || entry.kind != HandleKind::kFile || !entry.regular) return;
  struct stat st;
  if (fstat(entry.fd, &st) == 0) queue->Attach(static_cast<Handle>(slot), entry.fd, st.st_dev, st.st_ino);
}

int Dos::Impl::OpenLimit(const DosConfig& config) const {
  return std::clamp(std::min(requested_handles, config.open_file_limit), 0, kMaxHandles);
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
  if (config_.queued_io) impl_->queue = std::make_unique<FileQueue>(config_.read_ahead);
}

Dos::~Dos() {
  impl_->queue.reset();  // every queued write done
  for (HandleEntry& entry : impl_->table) {
    if (entry.kind == HandleKind::kFile && entry.fd >= 0) close(entry.fd);
  }
}

void Dos::SetConsole(Console* console) { impl_->console = console; }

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
  const bool readable = access != kAccessWrite, writable = access != kAccessRead;
  if (const DosDevice device = DeviceOf(name); device != DosDevice::kNone) {
    const uint16_t error = impl_->OpenDevice(name, device, readable, writable, slot);
    if (error == DosError::kNone) *handle = static_cast<Handle>(slot);
    return error;
  }
  if (IsEmptyName(name)) return DosError::kPathNotFound;
  const ResolvedName resolved = ResolveDosName(name);
  if (!resolved.found) {
    return resolved.parent_found ? DosError::kFileNotFound : DosError::kPathNotFound;
  }
  impl_->Settle(resolved.path);
  const int fd = open(resolved.path.c_str(), HostAccess(access) | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return DosErrorFromErrno(errno, resolved.parent_found);
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return DosError::kAccessDenied;  // a directory is no file to open
  }
  impl_->table[slot] = {HandleKind::kFile, fd, readable, writable, false, S_ISREG(st.st_mode)};
  impl_->AttachQueued(slot);
  *handle = static_cast<Handle>(slot);
  return DosError::kNone;
}

uint16_t Dos::Create(std::string_view name, uint8_t attributes, Handle* handle) {
  impl_->FlushConsole();
  if (const uint16_t fault = impl_->Fault("create")) return fault;
  const int slot = impl_->FreeSlot(impl_->OpenLimit(config_));
  if (slot < 0) return DosError::kTooManyOpenFiles;
  // Creating a device opens it; no file of its name is ever made.
  if (const DosDevice device = DeviceOf(name); device != DosDevice::kNone) {
    const uint16_t error = impl_->OpenDevice(name, device, true, true, slot);
    if (error == DosError::kNone) *handle = static_cast<Handle>(slot);
    return error;
  }
  // Neither a directory nor a volume label is made by this call.
  if ((attributes & (Attr::kDirectory | 0x08)) != 0) return DosError::kAccessDenied;
  if (IsEmptyName(name)) return DosError::kPathNotFound;
  const ResolvedName resolved = ResolveDosName(name);
  if (!resolved.parent_found) return DosError::kPathNotFound;
  // A read-only file is still written through the handle that made it.
  const mode_t permissions = (attributes & Attr::kReadOnly) != 0 ? 0444 : 0666;
  // Its earlier bytes are gone from here on: until the handle is closed the file is
  // unfinished, and an ending signal takes it away rather than leave a part that looks whole.
  if (resolved.found) impl_->Settle(resolved.path);
  struct stat earlier;
  const bool write_out = resolved.found && impl_->queue != nullptr &&
                         stat(resolved.path.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode) &&
                         earlier.st_size >= kWriteOutBehindBytes;
  EndingSignalsHeld held;
  const int fd =
      open(resolved.path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, permissions);
  if (fd < 0) return DosErrorFromErrno(errno, resolved.parent_found);
  impl_->table[slot] = {HandleKind::kFile, fd, true, true, false, IsRegularFile(fd)};
  struct stat st;
  if (impl_->table[slot].regular && fstat(fd, &st) == 0) {
    impl_->table[slot].unfinished = KeepForRemoval(resolved.path, st.st_dev, st.st_ino);
  }
  impl_->AttachQueued(slot);
  if (write_out && impl_->Queued(static_cast<Handle>(slot))) {
    impl_->queue->WriteOutBehind(static_cast<Handle>(slot));
  }
  *handle = static_cast<Handle>(slot);
  return DosError::kNone;
}

uint16_t Dos::CreateNew(std::string_view name, Handle* handle) {
  impl_->FlushConsole();
  if (const uint16_t fault = impl_->Fault("createnew")) return fault;
  switch (DeviceOf(name)) {
    case DosDevice::kNone:
      break;
    case DosDevice::kAbsent:
      return DosError::kNotReady;
    default:
      return DosError::kFileExists;  // a device is always there
  }
  const int slot = impl_->FreeSlot(impl_->OpenLimit(config_));
  if (slot < 0) return DosError::kTooManyOpenFiles;
  if (IsEmptyName(name)) return DosError::kPathNotFound;
  const ResolvedName resolved = ResolveDosName(name);
  if (!resolved.parent_found) return DosError::kPathNotFound;
  if (resolved.found) return DosError::kFileExists;  // in any letter case, a link included
  const int fd = open(resolved.path.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return DosErrorFromErrno(errno, resolved.parent_found);
  impl_->table[slot] = {HandleKind::kFile, fd, true, true, false, IsRegularFile(fd)};
  impl_->AttachQueued(slot);
  *handle = static_cast<Handle>(slot);
  return DosError::kNone;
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
    // The queued writes go out first; one that failed is the close's answer (a full disk as
    // error 39), since no write is left to report it.
    const uint16_t deferred =
        impl_->Queued(handle) ? impl_->queue->Detach(handle) : DosError::kNone;
    if (entry->unfinished) {
      EndingSignalsHeld held;
      struct stat st;
      if (fstat(entry->fd, &st) == 0) ForgetRemovalOf(st.st_dev, st.st_ino);
    }
    if (entry->kind == HandleKind::kFile && close(entry->fd) != 0) {
      error = DosErrorFromErrno(errno, true, true);
    }
    if (deferred != DosError::kNone) error = deferred;
    *entry = HandleEntry{};
  }
  return fault != DosError::kNone ? fault : error;
}

uint16_t Dos::IdentifyHandle(Handle handle, FileId* id) {
  HandleEntry* entry = impl_->Entry(handle);
  if (entry == nullptr) return DosError::kInvalidHandle;
  int fd = -1;
  if (entry->kind == HandleKind::kFile) {
    fd = entry->fd;
  } else if (entry->kind == HandleKind::kStdin && IsRegularFile(config_.stdin_fd)) {
    fd = config_.stdin_fd;  // standard input redirected from a file is that file
  } else {
    return DosError::kInvalidHandle;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) return DosErrorFromErrno(errno);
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

size_t Dos::QueuedBytes() const {
  return impl_->queue != nullptr ? impl_->queue->BufferedBytes() : 0;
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
