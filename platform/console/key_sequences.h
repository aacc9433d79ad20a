// The escape sequences a terminal's keyboard sends for its arrow, editing and function keys,
// decoded into the DOS extended codes (0, then the scan code: F1 is 0 then 59). Internal to
// the process console.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

inline constexpr char kEsc = 0x1B;
inline constexpr size_t kLongestSequence = 16;  // longer escape sequences are dropped

// Decodes the escape sequence at the front of bytes (bytes[0] is ESC). Returns the bytes it
// takes (0: not complete yet) and sets *ext to its extended code (0: no key; -1: the Escape
// key itself, followed by an ordinary key).
size_t DecodeSequence(const std::string& bytes, int* ext);

}  // namespace platform
