// DUPO, DUPE, DUPI, DUPS and SUM: the duplicate modes, their key list, the case rule and hold
// size, and the summary fields. The mode flags are the commands' flags in the given set; the
// duplicate filter decides which one acts. SUM is completed at the end of the parse, when the
// sort keys it takes as duplicate keys are known.
#include "engine/command/arguments.h"
#include "engine/command/handlers.h"
#include "engine/command/keyword_tables.h"

namespace engine {
namespace {

constexpr uint16_t kDefaultHoldSize = 1000;
constexpr uint16_t kSumHoldSize = 2000;

bool StartsWith(std::string_view text, char upper) {
  return !text.empty() && (text[0] == upper || text[0] == upper - 'A' + 'a');
}

// One duplicate key; `first` is its first token.
bool ReadDupKey(WorkArea& ctx, const Token& first, DupKey* key) {
  const std::string_view text = ctx.scan.text;
  uint16_t number = 0;
  if (!first.text.empty() && first.text[0] == '#') {
    if (!ReadNumber16(text, first.start + 1, &number) || number == 0) {
      return Fail(ctx, Status::kListPosition);
    }
    ctx.settings.field_reference = true;
    *key = DupKey{number, kFieldNumber};
    return true;
  }
  if (!ReadNumber16(text, first.start, &number) || number == 0) {
    return Fail(ctx, Status::kListPosition);
  }
  key->start = number;
  Token length;
  if (!NextArg(ctx, &length)) return Fail(ctx, Status::kListLength);
  if (StartsWith(length.text, 'E')) {
    key->length = kLengthE;
  } else if (StartsWith(length.text, 'Z')) {
    key->length = kLengthZ;  // a position with Z here is no field reference
  } else {
    if (!ReadNumber16(text, length.start, &number)) return Fail(ctx, Status::kListLength);
    key->length = number;
  }
  return true;
}

// The list shared by the four duplicate commands: keys, A (the case rule) and B n (the hold
// size), in any order. A list that ends without a key keeps the default key, the whole record.
bool ReadDupCommand(WorkArea& ctx) {
  SortSettings& s = ctx.settings;
  s.duplicates = true;
  s.hold_size = kDefaultHoldSize;
  s.dup_keys[0] = DupKey{1, kLengthE};
  uint16_t count = 0;
  auto finish = [&]() {
    s.dup_key_count = count == 0 ? 1 : count;
    return true;
  };
  if (!OpeningParenthesis(ctx.scan)) return finish();
  for (;;) {
    Token token;
    if (!NextArg(ctx, &token)) return finish();
    if (StartsWith(token.text, 'A')) {
      s.dup_a_rule = true;
      if (ClosingParenthesis(ctx.scan)) return finish();
      continue;
    }
    if (StartsWith(token.text, 'B')) {
      uint16_t size = 0;
      if (!ReadNumber16(ctx.scan.text, token.start + 1, &size)) {
        return Fail(ctx, Status::kListPosition);
      }
      s.hold_size = size;
      if (ClosingParenthesis(ctx.scan)) return finish();
      continue;
    }
    if (!ReadDupKey(ctx, token, &s.dup_keys[count])) return false;
    ++count;
    if (ClosingParenthesis(ctx.scan)) return finish();
    if (count == kMaxDupKeys) return Fail(ctx, Status::kListTooMany);
  }
}

// One SUM entry: [function,] start, length, type. An entry that starts with a number is ADD.
bool ReadSumField(WorkArea& ctx, SumField* field) {
  const std::string_view text = ctx.scan.text;
  const SortStatus syntax_error = ArgumentError(CommandNumber(Command::kSum));
  *field = SumField{};
  Token token;
  if (!NextArg(ctx, &token)) return Fail(ctx, syntax_error);
  uint16_t start = 0;
  if (ReadNumber16(text, token.start, &start)) {
    field->function = SumFunction::kAdd;
  } else {
    int function = 0;
    if (!Lookup(KeywordTable::kSumFunctions, token.text, &function)) {
      return Fail(ctx, syntax_error);
    }
    field->function = static_cast<SumFunction>(function);
    if (!NextArg(ctx, &token)) return Fail(ctx, syntax_error);
    // Summary fields are positions only.
    if ((!token.text.empty() && token.text[0] == '#') || !ReadNumber16(text, token.start, &start)) {
      return Fail(ctx, Status::kListPosition);
    }
  }
  if (start == 0) return Fail(ctx, Status::kListPosition);
  field->start = start;
  if (!NextNumber16(ctx, &field->length)) return Fail(ctx, Status::kListLength);
  int type = 0;
  if (field->function == SumFunction::kAdd) {
    if (!NextKeyword(ctx, KeywordTable::kSummableTypes, &type)) {
      return Fail(ctx, Status::kListDataType);
    }
    field->summable = static_cast<SummableType>(type);
  } else {
    if (!NextKeyword(ctx, KeywordTable::kDataTypes, &type)) {
      return Fail(ctx, Status::kListDataType);
    }
    field->type = static_cast<DataType>(type);
  }
  return true;
}

}  // namespace

// The mode is the command's flag, which the dispatch has set; the list is the same for all.
bool HandleDuplicates(WorkArea& ctx) { return ReadDupCommand(ctx); }

bool HandleSum(WorkArea& ctx) {
  SortSettings& s = ctx.settings;
  s.sum_count = 0;
  if (!OpeningParenthesis(ctx.scan) || ClosingParenthesis(ctx.scan)) return true;
  return ReadListItems(
      ctx, kMaxSumFields, [&](uint16_t i) { return ReadSumField(ctx, &s.sum_fields[i]); },
      &s.sum_count);
}

bool CloseSum(WorkArea& ctx) {
  SortSettings& s = ctx.settings;
  if (s.Given(Command::kDupo) || s.Given(Command::kDupe) || s.Given(Command::kDupi) ||
      s.Given(Command::kDups)) {
    return Fail(ctx, Status::kSumWithDuplicates);
  }
  if (!s.Given(Command::kSort) && !s.Given(Command::kMerg)) {
    return Fail(ctx, Status::kSumWithoutSort);
  }
  // Records with equal sort keys form the groups; the keys' types and orders play no part.
  for (uint16_t k = 0; k < s.key_count; ++k) {
    s.dup_keys[k] = DupKey{s.keys[k].start, s.keys[k].length};
  }
  s.dup_key_count = s.key_count;
  s.SetGiven(Command::kDupo);
  s.duplicates = true;
  s.hold_size = kSumHoldSize;
  return true;
}

}  // namespace engine
