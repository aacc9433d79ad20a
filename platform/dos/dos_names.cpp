// DOS name resolution, the find-first wildcard match and the errno mapping (see dos_names.h).
#include "platform/dos/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "platform/dos/dos.h"

namespace platform {

namespace {

// Folds ASCII letters alone and ignores the locale, so bytes above 127, as in UTF-8 names, must
// match exactly.
char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsLetter(char c) { return Fold(c) >= 'A' && Fold(c) <= 'Z'; }

// A name of n letters has 2^n spellings. Up to this many letters they are looked up one by
// one (the work files' names have two); with more, only in a directory whose entries take
// more bytes than kBytesPerSpelling for each spelling (reading it would cost more), up to
// kMostLettersSpelled. Otherwise the directory is read.
constexpr size_t kLettersAlwaysSpelled = 4;
constexpr size_t kMostLettersSpelled = 10;
constexpr uint64_t kBytesPerSpelling = 256;

bool SpellingsCostLess(const std::string& dir, size_t letters) {
  if (letters <= kLettersAlwaysSpelled) return true;
  if (letters > kMostLettersSpelled) return false;
  struct stat st;
  return stat(dir.empty() ? "." : dir.c_str(), &st) == 0 &&
         static_cast<uint64_t>(st.st_size) > (uint64_t{1} << letters) * kBytesPerSpelling;
}

// The stored spelling of a component in dir: the exact name when it exists, else the first
// case-insensitive match in byte order; empty when there is none.
std::string FindEntry(const std::string& dir, std::string_view component) {
  struct stat st;
  const std::string exact = JoinHostPath(dir, component);
  if (lstat(exact.c_str(), &st) == 0) return std::string(component);
  std::vector<size_t> letters;
  for (size_t i = 0; i < component.size() && letters.size() <= kMostLettersSpelled; ++i) {
    if (IsLetter(component[i])) letters.push_back(i);
  }
  if (SpellingsCostLess(dir, letters.size())) {
    // Only the letters can differ: each other spelling is looked up, which costs far less than
    // reading a directory of many entries (each new work file would read it).
    std::string best;
    std::string name(component);
    for (uint32_t cases = 0; cases < (1u << letters.size()); ++cases) {
      for (size_t k = 0; k < letters.size(); ++k) {
        const char upper = Fold(component[letters[k]]);
        name[letters[k]] = ((cases >> k) & 1) != 0 ? static_cast<char>(upper + 32) : upper;
      }
      if (name == component || (!best.empty() && name >= best)) continue;
      if (lstat(JoinHostPath(dir, name).c_str(), &st) == 0) best = name;
    }
    return best;
  }
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return {};
  std::string best;
  while (const dirent* e = readdir(d)) {
    const std::string_view name = e->d_name;
    if (EqualsIgnoringCase(name, component) && (best.empty() || name < best)) best = name;
  }
  closedir(d);
  return best;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a directory may stand in the middle of a path.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// * and ? over one part; ? also matches nothing when only wildcards remain.
bool MatchPart(std::string_view p, std::string_view n) {
  while (!p.empty()) {
    const char c = p.front();
    if (c == '*') {
      p.remove_prefix(1);
      // Tries each length for the run, from nothing up to the whole rest of the name, and leaves
      // the remaining pattern to the recursive call.
      for (size_t skip = 0; skip <= n.size(); ++skip) {
        if (MatchPart(p, n.substr(skip))) return true;
      }
      return false;
    }
    if (n.empty()) {
      if (c != '?') return false;
      p.remove_prefix(1);
      continue;
    }
    if (c != '?' && Fold(c) != Fold(n.front())) return false;
    p.remove_prefix(1);
    n.remove_prefix(1);
  }
  return n.empty();
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

bool HasDrive(std::string_view name) {
  return name.size() >= 2 && Fold(name[0]) >= 'A' && Fold(name[0]) <= 'Z' && name[1] == ':';
}

std::string JoinHostPath(const std::string& dir, std::string_view name) {
  if (dir.empty() || dir == ".") return std::string(name);
  std::string path = dir;
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

ResolvedName ResolveDosName(std::string_view name) {
  name = name.substr(0, name.find('\0'));
  ResolvedName result;
  bool absolute = false;
  bool drive = false;
  if (HasDrive(name)) {
    drive = true;
    name.remove_prefix(2);
  }
  if (!name.empty() && IsSeparator(name.front())) absolute = true;

  std::vector<std::string_view> components;
  while (!name.empty()) {
    size_t end = 0;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    if (end > 0) components.push_back(name.substr(0, end));
    name.remove_prefix(end < name.size() ? end + 1 : end);
  }
  std::string dir = absolute ? "/" : ".";
  result.path = absolute ? "/" : "";
  if (components.empty()) {
    if (!absolute && drive) result.path = ".";
    result.found = absolute || drive;
    return result;
  }
  for (size_t i = 0; i < components.size(); ++i) {
    const std::string_view component = components[i];
    const bool last = i + 1 == components.size();
    std::string stored;
    if (result.parent_found) {
      stored = (component == "." || component == "..") ? std::string(component)
                                                       : FindEntry(dir, component);
    }
    const bool exists = !stored.empty();
    if (!exists) stored = std::string(component);
    dir = JoinHostPath(dir, stored);
    result.path = JoinHostPath(result.path, stored);
    if (last) {
      result.found = result.parent_found && exists;
    } else if (result.parent_found && !(exists && IsDirectory(dir))) {
      result.parent_found = false;
    }
  }
  return result;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  const size_t dot = pattern.rfind('.');
  // Without a full stop the pattern covers the whole name, extension included: "A*" matches
  // "a.txt".
  if (dot == std::string_view::npos) return MatchPart(pattern, name);
  const std::string_view base_pattern = pattern.substr(0, dot);
  const std::string_view ext_pattern = pattern.substr(dot + 1);
  const size_t name_dot = name.rfind('.');
  // "." and ".." are no name with an extension.
  const bool has_ext = name_dot != std::string_view::npos && name_dot > 0;
  const std::string_view base = has_ext ? name.substr(0, name_dot) : name;
  const std::string_view ext = has_ext ? name.substr(name_dot + 1) : std::string_view();
  if (!MatchPart(base_pattern, base)) return false;
  if (ext_pattern == "*") return true;
  // An empty extension pattern matches only an empty extension: "*." takes "noext" and refuses
  // "has.ext".
  return MatchPart(ext_pattern, ext);
}

uint16_t DosErrorFromErrno(int error, bool parent_found, bool writing) {
  switch (error) {
    case 0:
      return DosError::kNone;
    case ENOENT:
      return parent_found ? DosError::kFileNotFound : DosError::kPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return DosError::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return DosError::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EBUSY:
    case ENOTEMPTY:
      return DosError::kAccessDenied;
    case EBADF:
      return DosError::kInvalidHandle;
    case ENOMEM:
      return DosError::kInsufficientMemory;
    case EEXIST:
      return DosError::kFileExists;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return DosError::kDiskFull;
    case ESPIPE:
      return DosError::kSeekError;
    case EXDEV:
      return DosError::kNotSameDevice;
    case EINVAL:
      return DosError::kInvalidFunction;
    default:
      // Errors not listed above, such as EIO, become a fault of the transfer's direction.
      return writing ? DosError::kWriteFault : DosError::kReadFault;
  }
}

}  // namespace platform
