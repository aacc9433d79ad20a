// The directory services of DOS over the host: delete, rename, find-first and find-next with
// wildcards and attributes, and the queries of which file a name resolves to. Names resolve
// as everywhere else in the DOS layer (dos_names.h), so these calls agree with open and create
// on which file a name is.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/dos/dos.h"
#include "platform/dos/dos_devices.h"
#include "platform/dos/dos_impl.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/removal_on_signal.h"

namespace platform {

namespace {

constexpr uint8_t kSearchedAttributes = Attr::kHidden | Attr::kSystem | Attr::kDirectory;

uint16_t MissingError(const ResolvedName& resolved) {
  return resolved.parent_found ? DosError::kFileNotFound : DosError::kPathNotFound;
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Delete and rename never touch a device: CON and NUL are refused (access denied), the
// devices that are not present are not ready.
uint16_t DeviceRefusal(std::string_view name) {
  switch (DeviceOf(name)) {
    case DosDevice::kNone:
      return DosError::kNone;
    case DosDevice::kAbsent:
      return DosError::kNotReady;
    default:
      return DosError::kAccessDenied;
  }
}

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when two resolved paths are one directory entry (not merely two links of one file).
bool SameEntry(const std::string& a, const std::string& b) {
  struct stat sa, sb, pa, pb;
  return lstat(a.c_str(), &sa) == 0 && lstat(b.c_str(), &sb) == 0 && SameInode(sa, sb) &&
         BaseOf(a) == BaseOf(b) && stat(ParentOf(a).c_str(), &pa) == 0 &&
         stat(ParentOf(b).c_str(), &pb) == 0 && SameInode(pa, pb);
}

// The DOS attributes of a host entry: directories; read-only when the owner may not write;
// hidden for names beginning with a full stop; system for anything that is neither a file
// nor a directory; archive for files.
uint8_t AttributesOf(const std::string& name, const struct stat& st) {
  uint8_t attributes = 0;
  if (S_ISDIR(st.st_mode)) {
    attributes |= Attr::kDirectory;
  } else if (S_ISREG(st.st_mode)) {
    attributes |= Attr::kArchive;
  } else {
    attributes |= Attr::kSystem;
  }
  if ((st.st_mode & S_IWUSR) == 0) attributes |= Attr::kReadOnly;
  if (!name.empty() && name.front() == '.') attributes |= Attr::kHidden;
  return attributes;
}

// Finds the entry after data->last_name (byte order) that matches the pattern and the wanted
// attributes. Normal, read-only and archive entries are always found; hidden, system and
// directory entries only when asked for.
bool FindAfter(FindData* data) {
  DIR* dir = opendir(data->dir.empty() ? "." : data->dir.c_str());
  if (dir == nullptr) return false;
  std::string best;
  uint8_t best_attributes = 0;
  uint32_t best_size = 0;
  while (const dirent* e = readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!(name > data->last_name) || (!best.empty() && name >= best)) continue;
    if (!WildcardMatch(data->pattern, name)) continue;
    const std::string path = JoinHostPath(data->dir, name);
    struct stat st;
    if (stat(path.c_str(), &st) != 0 && lstat(path.c_str(), &st) != 0) continue;
    const uint8_t attributes = AttributesOf(std::string(name), st);
    if ((attributes & kSearchedAttributes & ~data->wanted) != 0) continue;
    best = name;
    best_attributes = attributes;
    best_size =
        S_ISREG(st.st_mode) ? static_cast<uint32_t>(std::min<off_t>(st.st_size, UINT32_MAX)) : 0;
  }
  closedir(dir);
  if (best.empty()) return false;
  data->name = best;
  data->attributes = best_attributes;
  data->size = best_size;
  data->last_name = best;
  ++data->next_index;
  return true;
}

}  // namespace

uint16_t Dos::Delete(std::string_view name) {
  impl_->FlushConsole();
  if (const uint16_t fault = impl_->Fault("delete")) return fault;
  if (const uint16_t refused = DeviceRefusal(name)) return refused;
  if (name.empty() || name.front() == '\0') return DosError::kPathNotFound;
  const ResolvedName resolved = ResolveDosName(name);
  if (!resolved.found) return MissingError(resolved);
  struct stat st;
  if (lstat(resolved.path.c_str(), &st) != 0) return DosErrorFromErrno(errno);
  // Directories are removed by another call, and a read-only file is not deleted.
  if (S_ISDIR(st.st_mode)) return DosError::kAccessDenied;
  if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return DosError::kAccessDenied;
  impl_->Settle(resolved.path);
  EndingSignalsHeld held;
  if (unlink(resolved.path.c_str()) != 0) return DosErrorFromErrno(errno);
  ForgetRemoval(resolved.path);
  return DosError::kNone;
}

uint16_t Dos::Rename(std::string_view from, std::string_view to) {
  impl_->FlushConsole();
  if (const uint16_t fault = impl_->Fault("rename")) return fault;
  if (const uint16_t refused = DeviceRefusal(from)) return refused;
  if (const uint16_t refused = DeviceRefusal(to)) return refused;
  if (from.empty() || from.front() == '\0' || to.empty() || to.front() == '\0') {
    return DosError::kPathNotFound;
  }
  const ResolvedName source = ResolveDosName(from);
  if (!source.found) return MissingError(source);
  const ResolvedName target = ResolveDosName(to);
  if (!target.parent_found) return DosError::kPathNotFound;
  std::string target_path = target.path;
  if (target.found) {
    // The target exists (in some letter case): only a new spelling of the same entry is
    // allowed, and it takes the name as written.
    if (!SameEntry(source.path, target.path)) return DosError::kAccessDenied;
    target_path = JoinHostPath(ParentOf(target.path), LastComponent(to));
    if (target_path == source.path) return DosError::kNone;
  }
  if (target_path.empty() || BaseOf(target_path).empty()) return DosError::kPathNotFound;
  impl_->Settle(source.path);
  // A temporary file is followed to its new name.
  EndingSignalsHeld held;
  // Never replace a file that appeared under the target name in the meantime.
  if (renameat2(AT_FDCWD, source.path.c_str(), AT_FDCWD, target_path.c_str(), RENAME_NOREPLACE) ==
      0) {
    MoveRemoval(source.path, target_path);
    return DosError::kNone;
  }
  if (errno == EEXIST) return DosError::kAccessDenied;
  if (errno != EINVAL && errno != ENOSYS) return DosErrorFromErrno(errno);
  // A file system without the no-replace rename.
  struct stat st;
  if (lstat(target_path.c_str(), &st) == 0) return DosError::kAccessDenied;
  if (rename(source.path.c_str(), target_path.c_str()) != 0) return DosErrorFromErrno(errno);
  MoveRemoval(source.path, target_path);
  return DosError::kNone;
}

uint16_t Dos::FindFirst(std::string_view pattern, uint8_t attributes, FindData* data) {
  impl_->FlushConsole();
  *data = FindData{};
  if (const uint16_t fault = impl_->Fault("findfirst")) return fault;
  if (impl_->queue != nullptr) impl_->queue->SettleAll();  // the sizes found are whole
  pattern = pattern.substr(0, pattern.find('\0'));
  const std::string_view last = LastComponent(pattern);
  // A device name is no entry of a directory: a host file of that name is never found.
  if (last.empty() || DeviceOf(last) != DosDevice::kNone) return DosError::kFileNotFound;
  const std::string_view directory = pattern.substr(0, pattern.size() - last.size());
  std::string host_dir = ".";
  if (!directory.empty()) {
    const ResolvedName resolved = ResolveDosName(directory);
    struct stat st;
    if (!resolved.found || stat(resolved.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return DosError::kPathNotFound;
    }
    host_dir = resolved.path;
  }
  data->dir = host_dir;
  data->pattern = std::string(last);
  data->wanted = attributes;
  return FindAfter(data) ? DosError::kNone : DosError::kFileNotFound;
}

uint16_t Dos::FindNext(FindData* data) {
  impl_->FlushConsole();
  if (const uint16_t fault = impl_->Fault("findnext")) return fault;
  if (impl_->queue != nullptr) impl_->queue->SettleAll();
  if (data->pattern.empty()) return DosError::kNoMoreFiles;
  return FindAfter(data) ? DosError::kNone : DosError::kNoMoreFiles;
}

uint16_t Dos::Identify(std::string_view name, FileId* id) {
  if (DeviceOf(name) != DosDevice::kNone) return DosError::kFileNotFound;  // no file
  if (name.empty() || name.front() == '\0') return DosError::kPathNotFound;
  const ResolvedName resolved = ResolveDosName(name);
  if (!resolved.found) return MissingError(resolved);
  struct stat st;
  // A link names the file it points at.
  if (stat(resolved.path.c_str(), &st) != 0) return DosError::kFileNotFound;
  id->device = static_cast<uint64_t>(st.st_dev);
  id->inode = static_cast<uint64_t>(st.st_ino);
  return DosError::kNone;
}

std::string Dos::Resolve(std::string_view name) { return ResolveDosName(name).path; }

}  // namespace platform
