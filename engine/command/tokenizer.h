// The command tokenizer, keyword tables and number readers shared by every command handler
// and by the file-name lists.
//
// Tokens: a word (a run of non-separators) or a quoted literal (between two quote characters,
// quotes excluded). "[" starts a comment up to the next "]" wherever a token could start.
// Command separators: [ ] , blank ) ( + LF CR TAB. File-name separators: the same without the
// parentheses. The file-name mode applies to one call of NextToken only.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/command/scanner.h"

namespace engine {

struct Token {
  std::string_view text;  // the token's characters
  size_t start = 0;       // offset of its first character in the scanned text
};

// Reads the next token with the separators of the scanner's mode and the given quote
// character; the mode falls back to the command set afterwards. False when no token is left
// (also inside an unclosed comment or quote).
[[nodiscard]] bool NextToken(Scanner& scanner, uint8_t quote, Token* token);

enum class KeywordTable : uint8_t {
  kCommands, kAddressKinds, kHeaderDisposition, kRelOps, kConnectors, kOrders, kFileTypes,
  kOutputFileKinds, kSpecials, kDataTypes, kSumFunctions, kSummableTypes, kYesNo,
};

// Looks a token up: at most the table's text width is compared, letters a-z as upper case,
// the token must reach the entry's minimum; the first entry that matches wins. The index is
// the entry's position from 0.
[[nodiscard]] bool Lookup(KeywordTable table, std::string_view token, int* index);

// Read an unsigned 16-bit / signed 32-bit number from text at offset `at` (after blanks; for
// 32 bits also "+" and "-"). The number ends at a comma, ")", CR, blank, NUL or the end of
// the text; any other character is a failure, with the value read so far still in *value.
[[nodiscard]] bool ReadNumber16(std::string_view text, size_t at, uint16_t* value);
[[nodiscard]] bool ReadNumber32(std::string_view text, size_t at, int32_t* value);

// True when the next character after any blanks and commas is "(" (or ")"), which is then
// consumed; when false only the blanks and commas are consumed.
[[nodiscard]] bool OpeningParenthesis(Scanner& scanner);
[[nodiscard]] bool ClosingParenthesis(Scanner& scanner);

}  // namespace engine
