// The token scanner: a 256-entry class table tells the separators of each set; comments and
// quoted literals are skipped or cut out in place. Every read stays inside the scanned text;
// nothing here allocates.
#include "engine/scan/scanner.h"

#include <array>

namespace engine {
namespace {

// Character classes: bit 0 a command separator, bit 1 a file-name separator.
constexpr uint8_t kCommandSep = 1;
constexpr uint8_t kFileNameSep = 2;

constexpr std::array<uint8_t, 256> MakeClasses() {
  std::array<uint8_t, 256> classes{};
  for (unsigned char c : std::string_view("[], +\n\r\t")) classes[c] = kCommandSep | kFileNameSep;
  classes['('] = kCommandSep;
  classes[')'] = kCommandSep;
  return classes;
}
constexpr std::array<uint8_t, 256> kClasses = MakeClasses();

bool IsSeparator(char c, uint8_t set) { return (kClasses[static_cast<uint8_t>(c)] & set) != 0; }

}  // namespace

bool NextToken(Scanner& scanner, uint8_t quote, Token* token) {
  const uint8_t set = scanner.file_name_mode ? kFileNameSep : kCommandSep;
  scanner.file_name_mode = false;
  std::string_view text = scanner.text;
  size_t pos = scanner.pos;
  // Skip separators and comments; an unclosed comment hides the rest of the text.
  for (;;) {
    if (pos >= text.size()) {
      scanner.pos = text.size();
      return false;
    }
    if (text[pos] == '[') {
      size_t close = text.find(']', pos);
      if (close == std::string_view::npos) {
        scanner.pos = text.size();
        return false;
      }
      pos = close;
    }
    if (!IsSeparator(text[pos], set)) break;
    ++pos;
  }
  if (static_cast<uint8_t>(text[pos]) == quote) {
    size_t close = text.find(static_cast<char>(quote), pos + 1);
    if (close == std::string_view::npos) {
      scanner.pos = text.size();
      return false;
    }
    token->start = pos + 1;
    token->text = text.substr(pos + 1, close - pos - 1);
    scanner.pos = close + 1;
    return true;
  }
  size_t end = pos;
  while (end < text.size() && !IsSeparator(text[end], set)) ++end;
  token->start = pos;
  token->text = text.substr(pos, end - pos);
  scanner.pos = end;
  return true;
}

}  // namespace engine
