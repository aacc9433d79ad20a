// INCL and OMIT: the selection clause, read into the postfix condition list of the settings.
// A stack of markers (open parenthesis, operand, connector) decides when a connector entry is
// appended: as soon as its right operand is complete, so connectors bind from left to right
// and only parentheses group. Every operand is converted here to the bytes it is compared with.
#include <array>
#include <cstring>

#include "engine/command/arguments.h"
#include "engine/command/handlers.h"
#include "engine/command/keyword_tables.h"

namespace engine {
namespace {

// PC character set to EBCDIC, for operands written with "&E".
constexpr std::array<uint8_t, 256> kToEbcdic = {
    0x00, 0x01, 0x02, 0x03, 0x37, 0x2D, 0x2E, 0x2F, 0x08, 0x05, 0x15, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0xB6, 0xB5, 0x32, 0x26, 0x18, 0x19, 0x3F, 0x27, 0x22, 0x1D, 0x1E, 0x1F,
    0x40, 0x5A, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F,
    0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,
    0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xBA, 0xE0, 0xBB, 0xB0, 0x6D,
    0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xC0, 0x4F, 0xD0, 0xA1, 0x04,
    0x68, 0xDC, 0x51, 0x42, 0x43, 0x44, 0x47, 0x48, 0x52, 0x53, 0x54, 0x57, 0x56, 0x58, 0x63, 0x67,
    0x71, 0x9C, 0x9E, 0xCB, 0xCC, 0xCD, 0xDB, 0xDD, 0xDF, 0xEC, 0xFC, 0x4A, 0xB1, 0xB2, 0x06, 0x07,
    0x45, 0x55, 0xCE, 0xDE, 0x49, 0x69, 0x9A, 0x9B, 0xAB, 0xB9, 0x5F, 0xB8, 0xB7, 0xAA, 0x8A, 0x8B,
    0x09, 0x0A, 0x14, 0x25, 0xB4, 0x17, 0x1A, 0x1B, 0x1C, 0x16, 0x20, 0x21, 0x23, 0xBD, 0xBE, 0xBF,
    0x24, 0x28, 0x29, 0x2A, 0xBC, 0x2B, 0x2C, 0x30, 0x31, 0x33, 0xCA, 0x34, 0x35, 0x36, 0x38, 0xCF,
    0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x41, 0x46, 0x62, 0x64, 0xDA, 0x65, 0x66, 0x6A, 0x72, 0x73,
    0x74, 0x59, 0x75, 0x76, 0x77, 0x78, 0xA0, 0x80, 0x8C, 0x8D, 0x8E, 0xEB, 0x9D, 0x70, 0xEE, 0xEF,
    0x9F, 0x8F, 0xAC, 0xAD, 0xAE, 0xAF, 0xE1, 0xED, 0x90, 0xFA, 0xB3, 0xFB, 0xFD, 0xEA, 0xFE, 0xFF,
};

// Hexadecimal digits of an operand: the two characters of "&H" leave room for 13 bytes.
constexpr size_t kMaxHexDigits = 26;

// Markers of the clause reader's stack. Every open parenthesis takes a place, so the depth is
// bounded by the stack; deeper nesting is refused like any other unbalanced clause.
enum class Marker : uint8_t { kOpen, kOperand, kXxx, kAnd, kOr };
constexpr size_t kMaxMarkers = 256;

struct MarkerStack {
  std::array<Marker, kMaxMarkers> items;
  size_t size = 0;

  bool Push(Marker m) {
    if (size == items.size()) return false;
    items[size++] = m;
    return true;
  }
  // The marker under the top one; kOperand stands for "none" (it never lies under an operand).
  Marker UnderTop() const { return size >= 2 ? items[size - 2] : Marker::kOperand; }
};

bool StartsWith(std::string_view text, char upper) {
  return !text.empty() && (text[0] == upper || text[0] == upper - 'A' + 'a');
}

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "&H" and pairs of hexadecimal digits.
bool ConvertHex(std::string_view digits, Condition* c) {
  if (digits.size() % 2 != 0 || digits.size() > kMaxHexDigits) return false;
  c->operand.fill(0);
  for (size_t i = 0; i < digits.size(); i += 2) {
    const int high = HexValue(static_cast<uint8_t>(digits[i]));
    const int low = HexValue(static_cast<uint8_t>(digits[i + 1]));
    if (high < 0 || low < 0) return false;
    c->operand[i / 2] = static_cast<uint8_t>(high * 16 + low);
  }
  c->operand_length = static_cast<uint16_t>(digits.size() / 2);
  return true;
}

// "&E" and text, each character translated to EBCDIC.
void ConvertEbcdic(std::string_view text, Condition* c) {
  c->operand.fill(0);
  for (size_t i = 0; i < text.size(); ++i) c->operand[i] = kToEbcdic[static_cast<uint8_t>(text[i])];
  c->operand_length = static_cast<uint16_t>(text.size());
}

// DDMMYYYY: day and month bytes, then the year as 16 bits, low byte first.
bool ConvertBinaryDate(std::string_view text, Condition* c) {
  if (text.size() != 8) return false;
  uint32_t digits[8];
  for (size_t i = 0; i < 8; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    digits[i] = static_cast<uint32_t>(text[i] - '0');
  }
  const uint32_t year = digits[4] * 1000 + digits[5] * 100 + digits[6] * 10 + digits[7];
  c->operand.fill(0);
  c->operand[0] = static_cast<uint8_t>(digits[0] * 10 + digits[1]);
  c->operand[1] = static_cast<uint8_t>(digits[2] * 10 + digits[3]);
  c->operand[2] = static_cast<uint8_t>(year);
  c->operand[3] = static_cast<uint8_t>(year >> 8);
  c->operand_length = 4;
  return true;
}

// The operand as written, converted by its form or by the test's data type.
bool ConvertOperand(std::string_view text, Condition* c) {
  if (text.size() > kOperandSize) return false;
  if (text.size() >= 2 && text[0] == '&' && (text[1] == 'H' || text[1] == 'h')) {
    return ConvertHex(text.substr(2), c);
  }
  if (text.size() >= 2 && text[0] == '&' && (text[1] == 'E' || text[1] == 'e')) {
    ConvertEbcdic(text.substr(2), c);
    return true;
  }
  c->operand.fill(0);
  std::memcpy(c->operand.data(), text.data(), text.size());
  c->operand_length = static_cast<uint16_t>(text.size());
  switch (c->type) {
    case DataType::kAlp:
    case DataType::kAlt:
    case DataType::kCha:
    case DataType::kJn:
    case DataType::kNum:
    case DataType::kUse:
    case DataType::kDat:
    case DataType::kTim:
      return true;
    case DataType::kInt:
    case DataType::kWor: {
      // The value in four bytes, low byte first; the length stays that of the text written.
      // Selection compares on the field's width, so the bytes behind the value extend it:
      // with the sign for INT, with zeros for the unsigned WOR.
      int32_t value = 0;
      if (!ReadNumber32(text, 0, &value)) return false;
      const auto bits = static_cast<uint32_t>(value);
      c->operand.fill(c->type == DataType::kInt && value < 0 ? 0xFF : 0x00);
      for (int i = 0; i < 4; ++i) c->operand[i] = static_cast<uint8_t>(bits >> (8 * i));
      return true;
    }
    case DataType::kBda:
      return ConvertBinaryDate(text, c);
    default:
      // The binary types have no text form: their operands are written in hexadecimal or
      // translated.
      return false;
  }
}

// Reads one test (its first token already read) into *c.
bool ReadTest(WorkArea& ctx, const Token& first, Condition* c) {
  SortSettings& s = ctx.settings;
  const std::string_view text = ctx.scan.text;
  *c = Condition{};
  c->kind = ConditionKind::kTest;
  uint16_t number = 0;
  if (!first.text.empty() && first.text[0] == '#') {
    s.field_reference = true;
    // Lenient: the digits before an offending character count; field 0 is let through.
    const bool clean = ReadNumber16(text, first.start + 1, &number);
    if (!clean && number == 0) return Fail(ctx, Status::kListPosition);
    c->start = number;
    c->length = kFieldNumber;
  } else {
    // A position never denotes the byte in front of the record: 0 is refused.
    (void)ReadNumber16(text, first.start, &number);
    if (number == 0) return Fail(ctx, Status::kListPosition);
    c->start = number;
    Token length;
    if (!NextArg(ctx, &length)) return Fail(ctx, Status::kListLength);
    if (StartsWith(length.text, 'Z')) {
      s.field_reference = true;
      c->length = kLengthZ;
    } else {
      if (!ReadNumber16(text, length.start, &number)) return Fail(ctx, Status::kListLength);
      c->length = number;
    }
  }
  int index = 0;
  if (!NextKeyword(ctx, KeywordTable::kDataTypes, &index)) {
    return Fail(ctx, Status::kListDataType);
  }
  c->type = static_cast<DataType>(index);
  if (!NextKeyword(ctx, KeywordTable::kRelOps, &index)) return Fail(ctx, Status::kListOperator);
  c->op = static_cast<RelOp>(index);
  if (c->op == RelOp::kCo && c->type != DataType::kCha && c->type != DataType::kAlp) {
    return Fail(ctx, Status::kListOperator);
  }
  Token operand;
  if (!NextArg(ctx, &operand) || !ConvertOperand(operand.text, c)) {
    return Fail(ctx, Status::kListOperand);
  }
  return true;
}

// Reads the clause behind INCL or OMIT; `clause_error` is the command's own status for an
// unbalanced clause.
bool ReadClause(WorkArea& ctx, SortStatus clause_error) {
  SortSettings& s = ctx.settings;
  MarkerStack stack;
  uint16_t depth = 0;
  uint16_t current = 0;  // the entry being filled
  s.condition_count = 0;

  // A new entry behind the current one; the list holds at most kMaxConditions.
  auto advance = [&]() {
    if (current + 1 >= kMaxConditions) return Fail(ctx, Status::kListTooMany);
    ++current;
    return true;
  };

  for (;;) {
    // Start of a term: any open parentheses, then a test.
    while (OpeningParenthesis(ctx.scan)) {
      ++depth;
      if (!stack.Push(Marker::kOpen)) return Fail(ctx, clause_error);
    }
    Token first;
    if (!NextArg(ctx, &first)) return Fail(ctx, clause_error);
    if (!ReadTest(ctx, first, &s.conditions[current])) return false;
    if (!stack.Push(Marker::kOperand)) return Fail(ctx, clause_error);

    for (;;) {
      // A connector under the operand just completed is appended behind its right operand.
      const Marker under = stack.UnderTop();
      if (under == Marker::kAnd || under == Marker::kOr) {
        if (!advance()) return false;
        Condition& c = s.conditions[current];
        c = Condition{};
        c.kind = under == Marker::kAnd ? ConditionKind::kAnd : ConditionKind::kOr;
        stack.size -= 2;  // the right operand and the connector; the left operand stays on top
      }
      if (!ClosingParenthesis(ctx.scan)) break;
      if (depth == 0 || stack.UnderTop() != Marker::kOpen) return Fail(ctx, clause_error);
      --depth;
      stack.size -= 2;
      if (depth == 0) {
        if (ClosingParenthesis(ctx.scan)) return Fail(ctx, clause_error);
        s.condition_count = static_cast<uint16_t>(current + 1);
        return true;
      }
      (void)stack.Push(Marker::kOperand);  // the group is an operand; two places were just freed
    }

    Token word;
    if (!NextArg(ctx, &word)) return Fail(ctx, Status::kListTooMany);
    int index = 0;
    if (!Lookup(KeywordTable::kConnectors, word.text, &index)) {
      return Fail(ctx, Status::kListConnector);
    }
    // The placeholder XXX is pushed but never appended: the clause fails at its next ")".
    const Marker connector = index == 1 ? Marker::kAnd : index == 2 ? Marker::kOr : Marker::kXxx;
    if (!stack.Push(connector)) return Fail(ctx, clause_error);
    if (!advance()) return false;
  }
}

}  // namespace

bool HandleIncl(WorkArea& ctx) {
  return ReadClause(ctx, ArgumentError(CommandNumber(Command::kIncl)));
}

bool HandleOmit(WorkArea& ctx) {
  return ReadClause(ctx, ArgumentError(CommandNumber(Command::kOmit)));
}

}  // namespace engine
