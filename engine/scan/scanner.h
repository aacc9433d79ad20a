// The token scanner shared by the command language and the file-name lists (the input list,
// the output name): tokens in the command or the file-name separator set, comments and
// quoted literals. It depends on nothing else in the engine.
//
// Tokens: a word (a run of non-separators) or a quoted literal (between two quote characters,
// quotes excluded). "[" starts a comment up to the next "]" wherever a token could start.
// Command separators: [ ] , blank ) ( + LF CR TAB. File-name separators: the same without the
// parentheses. The file-name mode applies to one call of NextToken only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace engine {

struct Scanner {
  std::string_view text;        // the text being scanned (command text, input list, a name)
  size_t pos = 0;               // current position in text
  bool file_name_mode = false;  // the next token only is read with the file-name separators
};

struct Token {
  std::string_view text;  // the token's characters, a view into the scanned text
  size_t start = 0;       // offset of its first character in the scanned text
};

// Reads the next token with the separators of the scanner's mode and the given quote
// character; the mode falls back to the command set afterwards. False when no token is left
// (also inside an unclosed comment or quote). The token stays valid as long as the text does.
[[nodiscard]] bool NextToken(Scanner& scanner, uint8_t quote, Token* token);

}  // namespace engine
