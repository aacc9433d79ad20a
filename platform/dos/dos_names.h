// DOS name resolution over the host file system, the DOS-style wildcard match of find-first,
// and the mapping of host errors to DOS error numbers. Every name-taking DOS service resolves
// its name here, so that open, create, delete, rename and find agree on which file a name is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct ResolvedName {
  std::string path;           // host path ("" for an empty name)
  bool found = false;         // the last component names an existing entry
  bool parent_found = true;   // every directory before the last component exists
};

// "\" and "/" separate directories; "X:" followed by a separator starts at the root, "X:"
// alone is the current directory; a leading separator starts at the root. Each existing
// component is matched in any letter case: an exact match wins, else the first entry whose
// name matches without regard to case, in byte order. A component that does not exist keeps
// its spelling, and so does everything after it. The name ends at its first NUL byte.
ResolvedName ResolveDosName(std::string_view name);

// True when the name begins with a drive: a letter and a colon. Any other character before a
// colon is part of a name, in every service alike.
bool HasDrive(std::string_view name);

// dir and name joined by "/"; dir "" or "." is the current directory.
std::string JoinHostPath(const std::string& dir, std::string_view name);

// Matches a name against a pattern of the last component: * matches any run, ? one character
// (or none at the end of a part), letter case ignored. A pattern with a full stop matches name
// and extension apart (split at the last full stop); an extension pattern of "*" also matches
// a name without extension, so "SW0715*.*" finds every name that begins with SW0715.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// The DOS error for a host errno. parent_found tells file-not-found (2) from path-not-found
// (3) for a missing entry; writing chooses the fault number of an I/O error.
uint16_t DosErrorFromErrno(int error, bool parent_found = true, bool writing = false);

// Letter case folding of DOS names (ASCII letters only).
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace platform
