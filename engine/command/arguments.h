// Small readers shared by the command handlers: the next token of the command text with the
// quote character in force, the number or keyword that token starts, and the items of a list
// in parentheses.
#pragma once

#include <cstdint>

#include "engine/command/tokenizer.h"
#include "engine/state/work_area.h"

namespace engine {

// The next token of the text being parsed, read with the command separators (or the
// file-name separators when ctx.scan.file_name_mode is set) and the current quote character.
[[nodiscard]] inline bool NextArg(WorkArea& ctx, Token* token) {
  return NextToken(ctx.scan, ctx.settings.quote, token);
}

// A token read as an unsigned 16-bit number (the number is read from the text where the
// token starts, so it ends at the number's own end characters).
[[nodiscard]] inline bool NextNumber16(WorkArea& ctx, uint16_t* value) {
  Token token;
  if (!NextArg(ctx, &token)) return false;
  return ReadNumber16(ctx.scan.text, token.start, value);
}

[[nodiscard]] inline bool NextNumber32(WorkArea& ctx, int32_t* value) {
  Token token;
  if (!NextArg(ctx, &token)) return false;
  return ReadNumber32(ctx.scan.text, token.start, value);
}

// The items of a list in parentheses whose "(" has been read: read_item(i) reads item i (false
// with the status set when it is wrong), and a ")" behind an item ends the list. A list that
// goes on behind `capacity` items fails with 253. On success *count is the number of items.
template <typename ReadItem>
[[nodiscard]] bool ReadListItems(WorkArea& ctx, uint16_t capacity, ReadItem read_item,
                                 uint16_t* count) {
  for (uint16_t n = 0;;) {
    if (!read_item(n)) return false;
    ++n;
    if (ClosingParenthesis(ctx.scan)) {
      *count = n;
      return true;
    }
    if (n == capacity) return Fail(ctx, Status::kListTooMany);
  }
}

// A token looked up in a keyword table.
[[nodiscard]] inline bool NextKeyword(WorkArea& ctx, KeywordTable table, int* index) {
  Token token;
  if (!NextArg(ctx, &token)) return false;
  return Lookup(table, token.text, index);
}

}  // namespace engine
