// OUTR, ADDR and KEYO: the output-record list and the record-address kinds, with the closing
// steps that put an implicit list in place (C2I and CI, ADDR, KEYO, MI2) and set the address
// needs that the reading phase and the work memory follow.
#include <cstring>
#include <initializer_list>

#include "engine/command/arguments.h"
#include "engine/command/handlers.h"
#include "engine/command/keyword_tables.h"

namespace engine {
namespace {

enum Special : int {
  kXxxx,
  kReclWord,
  kRrnWord,
  kRbaWord,
  kCrlfWord,
  kBtRWord,
  kHlRWord,
  kArrnWord,
  kChrWord,
  kDupcWord,
};

// A literal was read between quote characters: a word always ends where the scanner stops,
// a quoted literal one character before (at its closing quote).
bool WasQuoted(const Scanner& scan, const Token& token) {
  return scan.pos == token.start + token.text.size() + 1;
}

OutrecItem MakeItem(OutrecKind kind, uint16_t start, uint16_t length) {
  OutrecItem item{};
  item.kind = kind;
  item.start = start;
  item.length = length;
  return item;
}

// CHR$(n, ...): one byte per value, its low 8 bits.
bool ReadCharacterCodes(WorkArea& ctx, OutrecItem* item) {
  if (!OpeningParenthesis(ctx.scan)) return Fail(ctx, Status::kBadSpecialItem);
  if (ClosingParenthesis(ctx.scan)) return Fail(ctx, Status::kBadSpecialItem);
  *item = MakeItem(OutrecKind::kLiteral, 0, 0);
  for (;;) {
    uint16_t value = 0;
    if (!NextNumber16(ctx, &value)) return Fail(ctx, Status::kBadSpecialItem);
    if (item->length == kOperandSize) return Fail(ctx, Status::kListOperand);
    item->text[item->length++] = static_cast<uint8_t>(value);
    if (ClosingParenthesis(ctx.scan)) return true;
  }
}

// DUPC or DUPC(n): the duplicate count; n is also the smallest group that keep-first writes.
bool ReadDupCount(WorkArea& ctx, OutrecItem* item) {
  int32_t value = 1;
  if (OpeningParenthesis(ctx.scan)) {
    if (!NextNumber32(ctx, &value) || !ClosingParenthesis(ctx.scan)) {
      return Fail(ctx, Status::kBadSpecialItem);
    }
  }
  ctx.settings.dupc_value = value;
  *item = MakeItem(OutrecKind::kDupc, 0, kDupcWidth);
  return true;
}

bool ReadSpecial(WorkArea& ctx, int special, OutrecItem* item) {
  SortSettings& s = ctx.settings;
  switch (special) {
    case kReclWord:
      *item = MakeItem(OutrecKind::kRecl, 0, 2);
      return true;
    case kRrnWord:
      *item = MakeItem(OutrecKind::kRrn, 0, 4);
      s.need_rrn = true;
      return true;
    case kRbaWord:
      *item = MakeItem(OutrecKind::kRba, 0, 4);
      s.need_rba = true;
      return true;
    case kCrlfWord:
      *item = MakeItem(OutrecKind::kLiteral, 0, 2);
      item->text[0] = '\r';
      item->text[1] = '\n';
      return true;
    case kBtRWord:
      *item = MakeItem(OutrecKind::kBtR, 0, 5);
      return true;
    case kHlRWord:
      *item = MakeItem(OutrecKind::kHlR, 0, 2);
      return true;
    case kArrnWord:
      *item = MakeItem(OutrecKind::kArrn, 0, kArrnWidth);
      s.need_rrn = true;
      return true;
    case kChrWord:
      return ReadCharacterCodes(ctx, item);
    case kDupcWord:
      return ReadDupCount(ctx, item);
    default:  // the placeholder XXXX
      return Fail(ctx, Status::kBadSpecialItem);
  }
}

// A position, then a length or the rest of the record (E, or E-k dropping k bytes at its end).
bool ReadPositionItem(WorkArea& ctx, const Token& first, OutrecItem* item) {
  const std::string_view text = ctx.scan.text;
  uint16_t start = 0;
  // Position 0 would denote the byte in front of the record.
  if (!ReadNumber16(text, first.start, &start) || start == 0) {
    return Fail(ctx, Status::kListPosition);
  }
  Token second;
  if (!NextArg(ctx, &second)) return Fail(ctx, Status::kListTooMany);
  if (!second.text.empty() && (second.text[0] == 'E' || second.text[0] == 'e')) {
    *item = MakeItem(OutrecKind::kRest, start, 0);
    if (second.text.size() > 1 && second.text[1] == '-') {
      // One drop count for the whole list; a malformed number keeps the digits read.
      uint16_t k = 0;
      (void)ReadNumber16(text, second.start + 2, &k);
      ctx.settings.rest_drop_count = k;
    }
    return true;
  }
  uint16_t length = 0;
  const bool clean = ReadNumber16(text, second.start, &length);
  if (!clean && length == 0) return Fail(ctx, Status::kListLength);
  *item = MakeItem(OutrecKind::kPosition, start, length);
  return true;
}

bool ReadItem(WorkArea& ctx, OutrecItem* item) {
  Token token;
  if (!NextArg(ctx, &token)) return Fail(ctx, Status::kListTooMany);
  if (WasQuoted(ctx.scan, token)) {
    if (token.text.size() > kOperandSize) return Fail(ctx, Status::kListOperand);
    *item = MakeItem(OutrecKind::kLiteral, 0, static_cast<uint16_t>(token.text.size()));
    std::memcpy(item->text.data(), token.text.data(), token.text.size());
    return true;
  }
  if (token.text[0] == '#') {
    uint16_t field = 0;
    if (!ReadNumber16(ctx.scan.text, token.start + 1, &field)) {
      return Fail(ctx, Status::kListPosition);
    }
    ctx.settings.field_reference = true;
    *item = MakeItem(OutrecKind::kField, field, 0);
    item->text[0] = static_cast<uint8_t>(field);
    item->text[1] = static_cast<uint8_t>(field >> 8);
    return true;
  }
  int special = 0;
  if (Lookup(KeywordTable::kSpecials, token.text, &special)) {
    return ReadSpecial(ctx, special, item);
  }
  return ReadPositionItem(ctx, token, item);
}

// The address item of ADDR and KEYO.
OutrecItem AddressItem(AddressKind kind) {
  return kind == AddressKind::kRba ? MakeItem(OutrecKind::kRba, 0, 4)
                                   : MakeItem(OutrecKind::kRrn, 0, 4);
}

// ADDR and KEYO: RRN unless "(RBA)" follows.
bool ReadAddressKind(WorkArea& ctx, Command command, AddressKind* kind) {
  *kind = AddressKind::kRrn;
  if (!OpeningParenthesis(ctx.scan)) return true;
  int index = 0;
  if (!NextKeyword(ctx, KeywordTable::kAddressKinds, &index)) {
    return Fail(ctx, ArgumentError(CommandNumber(command)));
  }
  *kind = static_cast<AddressKind>(index);
  return true;
}

// An implicit list replaces whatever list was written, and is in force like an OUTR list.
void SetImplicitList(SortSettings& s, std::initializer_list<OutrecItem> items) {
  s.outrec_count = 0;
  for (const OutrecItem& item : items) s.outrec[s.outrec_count++] = item;
  s.SetGiven(Command::kOutr);
}

}  // namespace

bool HandleOutr(WorkArea& ctx) {
  SortSettings& s = ctx.settings;
  s.outrec_count = 0;
  if (!OpeningParenthesis(ctx.scan)) return Fail(ctx, ArgumentError(CommandNumber(Command::kOutr)));
  return ReadListItems(
      ctx, kMaxOutrecItems, [&](uint16_t i) { return ReadItem(ctx, &s.outrec[i]); },
      &s.outrec_count);
}

bool HandleAddr(WorkArea& ctx) {
  return ReadAddressKind(ctx, Command::kAddr, &ctx.settings.addr_kind);
}

bool HandleKeyo(WorkArea& ctx) {
  return ReadAddressKind(ctx, Command::kKeyo, &ctx.settings.keyo_kind);
}

void CloseAddressNeeds(WorkArea& ctx) {
  SortSettings& s = ctx.settings;
  // ADDR and KEYO never stand together (the combination check refuses the pair).
  const AddressKind kind = s.Given(Command::kAddr) ? s.addr_kind : s.keyo_kind;
  if (kind == AddressKind::kRba) {
    s.need_rba = true;
  } else {
    s.need_rrn = true;
  }
}

void CloseImplicitC2iCi(WorkArea& ctx) {
  SetImplicitList(ctx.settings,
                  {MakeItem(OutrecKind::kHlR, 0, 2), MakeItem(OutrecKind::kRest, 3, 0)});
}

void CloseImplicitAddr(WorkArea& ctx) {
  SetImplicitList(ctx.settings, {AddressItem(ctx.settings.addr_kind)});
}

bool CloseImplicitKeyo(WorkArea& ctx) {
  SortSettings& s = ctx.settings;
  // Each key becomes a copy of fixed length; a delimited field or a Z key has none.
  for (uint16_t k = 0; k < s.key_count; ++k) {
    if (s.keys[k].length == kFieldNumber || s.keys[k].length == kLengthZ) {
      return Fail(ctx, Status::kKeyoFieldReference);
    }
  }
  // The address item and one copy per key must fit the list.
  if (s.key_count + 1 > kMaxOutrecItems) return Fail(ctx, Status::kListTooMany);
  SetImplicitList(s, {AddressItem(s.keyo_kind)});
  for (uint16_t k = 0; k < s.key_count; ++k) {
    s.outrec[s.outrec_count++] = MakeItem(OutrecKind::kPosition, s.keys[k].start, s.keys[k].length);
  }
  return true;
}

void CloseImplicitMi2(WorkArea& ctx) {
  SetImplicitList(ctx.settings, {MakeItem(OutrecKind::kRest, 1, 0)});
}

}  // namespace engine
