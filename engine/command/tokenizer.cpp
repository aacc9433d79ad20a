// The command language's readers: keyword lookup by minimum length, the two number readers and
// the parenthesis tests. Every read stays inside the scanned text; nothing here allocates.
#include "engine/command/tokenizer.h"

#include "engine/command/keyword_tables.h"

namespace engine {
namespace {

// A number read by ReadNumber16 / ReadNumber32 ends at one of these characters or the text's end.
bool EndsNumber(char c) { return c == ',' || c == ')' || c == '\r' || c == ' ' || c == '\0'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Reads the digits at text[i...] into *value with the given ceiling; false on overflow or a
// character that does not end a number, with the value read so far kept.
bool ReadDigits(std::string_view text, size_t i, uint32_t ceiling, uint32_t* value) {
  *value = 0;
  if (i >= text.size() || !IsDigit(text[i])) return false;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    uint64_t next = uint64_t{*value} * 10 + static_cast<uint64_t>(text[i] - '0');
    if (next > ceiling) return false;
    *value = static_cast<uint32_t>(next);
  }
  return i >= text.size() || EndsNumber(text[i]);
}

bool NextIs(Scanner& scanner, char wanted) {
  std::string_view text = scanner.text;
  size_t& pos = scanner.pos;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == ',')) ++pos;
  if (pos < text.size() && text[pos] == wanted) {
    ++pos;
    return true;
  }
  return false;
}

}  // namespace

bool Lookup(KeywordTable table, std::string_view token, int* index) {
  const KeywordTableInfo info = TableInfo(table);
  const size_t n = token.size() < info.width ? token.size() : info.width;
  for (size_t e = 0; e < info.entries.size(); ++e) {
    const Keyword& entry = info.entries[e];
    if (n < entry.minimum) continue;
    bool match = true;
    for (size_t i = 0; i < n && match; ++i) match = Upper(token[i]) == entry.text[i];
    if (match) {
      *index = static_cast<int>(e);
      return true;
    }
  }
  return false;
}

bool ReadNumber16(std::string_view text, size_t at, uint16_t* value) {
  size_t i = at;
  while (i < text.size() && text[i] == ' ') ++i;
  uint32_t v = 0;
  bool ok = ReadDigits(text, i, 65535, &v);
  *value = static_cast<uint16_t>(v);
  return ok;
}

bool ReadNumber32(std::string_view text, size_t at, int32_t* value) {
  size_t i = at;
  bool negative = false;
  for (; i < text.size() && (text[i] == ' ' || text[i] == '+' || text[i] == '-'); ++i) {
    if (text[i] == '-') negative = true;
  }
  uint32_t v = 0;
  bool ok = ReadDigits(text, i, 4294967295u, &v);
  // The sign is applied to the 32-bit pattern, as two's complement.
  *value = static_cast<int32_t>(negative ? 0u - v : v);
  return ok;
}

bool OpeningParenthesis(Scanner& scanner) { return NextIs(scanner, '('); }
bool ClosingParenthesis(Scanner& scanner) { return NextIs(scanner, ')'); }

}  // namespace engine
