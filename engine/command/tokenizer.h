// The command language's readers on top of the token scanner (engine/scan/): keyword tables
// and lookup, the number readers and the parenthesis tests, shared by every command handler.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/scan/scanner.h"

namespace engine {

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
