// SORT and MERG: the key list shared by both commands. Each key is a start (#n, or a position
// and a length or Z), a data type and an order; the list ends at a closing parenthesis.
#include "engine/command/arguments.h"
#include "engine/command/handlers.h"
#include "engine/command/keyword_tables.h"

namespace engine {
namespace {

bool StartsWithZ(std::string_view text) {
  return !text.empty() && (text[0] == 'Z' || text[0] == 'z');
}

// Reads one key into *key; false with the status set.
bool ReadKey(WorkArea& ctx, const Token& first, KeyField* key) {
  SortSettings& s = ctx.settings;
  std::string_view text = ctx.scan.text;
  uint16_t number = 0;
  if (!first.text.empty() && first.text[0] == '#') {
    s.field_reference = true;
    if (!ReadNumber16(text, first.start + 1, &number) || number == 0) {
      return Fail(ctx, Status::kListPosition);
    }
    key->start = number;
    key->length = kFieldNumber;
  } else {
    if (!ReadNumber16(text, first.start, &number) || number == 0) {
      return Fail(ctx, Status::kListPosition);
    }
    key->start = number;
    Token length;
    if (!NextArg(ctx, &length)) return Fail(ctx, Status::kListLength);
    if (StartsWithZ(length.text)) {
      s.field_reference = true;
      key->length = kLengthZ;
    } else {
      // A length of 0 is accepted: the key is then the field whose number is the position,
      // and counts as a field reference for the checks that need position keys.
      if (!ReadNumber16(text, length.start, &number)) return Fail(ctx, Status::kListLength);
      key->length = number;
      if (number == kFieldNumber) s.field_reference = true;
    }
  }
  int index = 0;
  if (!NextKeyword(ctx, KeywordTable::kDataTypes, &index)) {
    return Fail(ctx, Status::kListDataType);
  }
  key->type = static_cast<DataType>(index);
  if (key->type == DataType::kAlt || key->type == DataType::kCb) s.alternate_collation = true;
  if (!NextKeyword(ctx, KeywordTable::kOrders, &index)) return Fail(ctx, Status::kListOrder);
  key->order = static_cast<KeyOrder>(index);
  return true;
}

// A later SORT or MERG starts a new list from the first slot.
bool ReadKeyList(WorkArea& ctx, Command command) {
  SortSettings& s = ctx.settings;
  const auto read_key = [&](uint16_t i) {
    Token first;
    if (!NextArg(ctx, &first)) return Fail(ctx, ArgumentError(CommandNumber(command)));
    return ReadKey(ctx, first, &s.keys[i]);
  };
  return ReadListItems(ctx, kMaxKeys, read_key, &s.key_count);
}

}  // namespace

bool HandleSort(WorkArea& ctx) { return ReadKeyList(ctx, Command::kSort); }
bool HandleMerg(WorkArea& ctx) { return ReadKeyList(ctx, Command::kMerg); }

}  // namespace engine
