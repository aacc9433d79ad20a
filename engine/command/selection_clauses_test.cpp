// INCL and OMIT clauses: the postfix list the marker stack builds (connectors left to right,
// parentheses grouping), the lenient start reading, operators and the CO rule, the operand
// forms and conversions, the limits, and the status of every malformed clause.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/command/test_parser.h"

namespace engine {
namespace {

// The list in postfix order: each test as its operand bytes (printable as written), each
// connector as AND or OR.
std::string Postfix(const SortSettings& s) {
  // Tests and connectors are joined by single spaces in list order, so a clause like (A OR B) AND
  // C comes out as "A B OR C AND". Only the first condition_count entries are read; an earlier,
  // longer clause may have left others behind them.
  std::string out;
  for (uint16_t i = 0; i < s.condition_count; ++i) {
    const Condition& c = s.conditions[i];
    if (!out.empty()) out += ' ';
    if (c.kind == ConditionKind::kAnd) {
      out += "AND";
    } else if (c.kind == ConditionKind::kOr) {
      out += "OR";
    } else {
      // The stored length ends the operand, not a zero byte, because converted operands may
      // contain zeros.
      out.append(reinterpret_cast<const char*>(c.operand.data()), c.operand_length);
    }
  }
  return out;
}

// Meant for operands whose length counts their stored bytes. For INT and WOR the length is that of
// the text written, so those are compared byte by byte in OperandForms instead.
std::string Bytes(const Condition& c) {
  return std::string(reinterpret_cast<const char*>(c.operand.data()), c.operand_length);
}

// AND has no precedence over OR. In "A OR B AND C OR D" the OR is appended as soon as B is
// complete, before AND is even read, giving "A B OR C AND D OR". Parentheses delay a connector
// until the group has become one operand, and leave no entry of their own.
TEST(SelectionClause, ConnectorsBindLeftToRightAndParenthesesGroup) {
  const struct {
    const char* text;
    const char* postfix;
  } cases[] = {
      {"INCL(#1,C,EQ,A)", "A"},
      {"INCL(#1,C,EQ,A AND #1,C,EQ,B OR #1,C,EQ,C)", "A B AND C OR"},
      {"INCL(#1,C,EQ,A AND (#1,C,EQ,B OR #1,C,EQ,C))", "A B C OR AND"},
      {"INCL((#1,C,EQ,A OR #1,C,EQ,B) AND #1,C,EQ,C)", "A B OR C AND"},
      {"INCL(#1,C,EQ,A OR #1,C,EQ,B AND #1,C,EQ,C OR #1,C,EQ,D)", "A B OR C AND D OR"},
      {"INCL(((#1,C,EQ,A)))", "A"},
      {"INCL(#1,C,EQ,A O #1,C,EQ,B A #1,C,EQ,C)", "A B OR C AND"},  // short connector words
      {"INCL((#1,C,EQ,A AND #1,C,EQ,B) OR (#1,C,EQ,C AND #1,C,EQ,D))", "A B AND C D AND OR"},
  };
  TestParser parser;
  for (const auto& c : cases) {
    // A clause that fails to parse leaves no list worth comparing, so the test stops at the first
    // one.
    ASSERT_EQ(parser.Parse(c.text), Status::kOk) << c.text;
    EXPECT_EQ(Postfix(parser.settings()), c.postfix) << c.text;
  }
}

TEST(SelectionClause, TheDriversClausesEntryByEntry) {
  TestParser parser;
  // Three tests and two connectors make five entries, each OR directly behind its right operand.
  // The quotes are already gone when an operand is converted, so '&H0D' still counts as
  // hexadecimal and becomes the single byte 0x0D.
  ASSERT_EQ(parser.Parse("APOS OM(#1,C,CO ' ' OR #1,C,CO,'&H0D' OR #1,C,CO,'&H0A' )"), Status::kOk);
  const SortSettings& s = parser.settings();
  EXPECT_TRUE(s.Given(Command::kOmit));
  EXPECT_FALSE(s.Given(Command::kIncl));
  EXPECT_TRUE(s.field_reference);
  ASSERT_EQ(s.condition_count, 5);
  const ConditionKind kinds[] = {ConditionKind::kTest, ConditionKind::kTest, ConditionKind::kOr,
                                 ConditionKind::kTest, ConditionKind::kOr};
  // The empty strings only keep the indexes aligned with the connector entries, which the loop
  // skips before it looks at operands.
  const char* operands[] = {" ", "\r", "", "\n", ""};
  for (int i = 0; i < 5; ++i) {
    const Condition& c = s.conditions[i];
    EXPECT_EQ(c.kind, kinds[i]) << i;
    if (c.kind != ConditionKind::kTest) continue;
    EXPECT_EQ(c.start, 1) << i;
    EXPECT_EQ(c.length, kFieldNumber) << i;
    EXPECT_EQ(c.type, DataType::kCha) << i;
    EXPECT_EQ(c.op, RelOp::kCo) << i;
    EXPECT_EQ(Bytes(c), operands[i]) << i;
    EXPECT_TRUE(std::all_of(c.operand.begin() + c.operand_length, c.operand.end(),
                            [](uint8_t b) { return b == 0; }))
        << "bytes behind the operand are zero, entry " << i;
  }

  // The same parser now reads a shorter clause: the count must fall from five to one, since the
  // clause reader starts again at entry 0.
  ASSERT_EQ(parser.Parse("APOS INC(#2,C,EQ,'G')"), Status::kOk);
  ASSERT_EQ(parser.settings().condition_count, 1);
  const Condition& g = parser.settings().conditions[0];
  EXPECT_EQ(g.start, 2);
  EXPECT_EQ(g.op, RelOp::kEq);
  EXPECT_EQ(Bytes(g), "G");
  EXPECT_TRUE(parser.settings().Given(Command::kIncl));
}

// A field reference has no length argument, so its second token is already the data type and
// kFieldNumber stands in as the length. For the length only the first letter of "zap" matters. A
// zero is refused as a position, but passes as a field number or as a length.
TEST(SelectionClause, StartsLengthsTypesAndOperators) {
  const struct {
    const char* text;
    uint16_t start, length;
    DataType type;
    RelOp op;
    bool field_reference;
  } cases[] = {
      {"INCL(#1X,C,EQ,X)", 1, kFieldNumber, DataType::kCha, RelOp::kEq, true},  // digits count
      {"INCL(#0,C,NE,X)", 0, kFieldNumber, DataType::kCha, RelOp::kNe, true},   // field 0
      {"INCL(12,4,ALP,GT,X)", 12, 4, DataType::kAlp, RelOp::kGt, false},
      {"INCL(7Q,4,C,GE,X)", 7, 4, DataType::kCha, RelOp::kGe, false},  // lenient position
      {"INCL(3,Z,NUM,LT,X)", 3, kLengthZ, DataType::kNum, RelOp::kLt, true},
      {"INCL(3,zap,ALP,CO,X)", 3, kLengthZ, DataType::kAlp, RelOp::kCo, true},
      {"INCL(3,0,C,LE,X)", 3, 0, DataType::kCha, RelOp::kLe, false},
      {"incl(#2,dat,le,X)", 2, kFieldNumber, DataType::kDat, RelOp::kLe, true},
  };
  TestParser parser;
  for (const auto& c : cases) {
    ASSERT_EQ(parser.Parse(c.text), Status::kOk) << c.text;
    const Condition& t = parser.settings().conditions[0];
    EXPECT_EQ(t.start, c.start) << c.text;
    EXPECT_EQ(t.length, c.length) << c.text;
    EXPECT_EQ(t.type, c.type) << c.text;
    EXPECT_EQ(t.op, c.op) << c.text;
    // ReadTest sets this flag but never clears it, so a case expecting false after one expecting
    // true also shows that each Parse begins with fresh settings.
    EXPECT_EQ(parser.settings().field_reference, c.field_reference) << c.text;
  }
}

// Numbers are stored low byte first: 70000 is 0x11170, hence 70 11 01 00, and the year 1999 is
// 0x07CF, hence CF 07. For INT the bytes behind the value repeat the sign, so -2 goes on with FF;
// WOR goes on with zeros even when the text was -1.
TEST(SelectionClause, OperandForms) {
  const struct {
    const char* text;
    std::vector<uint8_t> bytes;  // the operand's first bytes
    uint16_t length;
  } cases[] = {
      {"INCL(#1,C,EQ,\"a b,c\")", {'a', ' ', 'b', ',', 'c'}, 5},
      {"INCL(#1,C,EQ,\"\")", {}, 0},
      {"INCL(1,2,PAC,EQ,&H012C)", {0x01, 0x2C}, 2},
      {"INCL(1,2,BIN,EQ,&hfFa0)", {0xFF, 0xA0}, 2},
      {"INCL(1,2,BIN,EQ,&H)", {}, 0},
      {"INCL(1,2,C,EQ,&EAB)", {0xC1, 0xC2}, 2},
      {"INCL(1,2,ZON,EQ,&e1a)", {0xF1, 0x81}, 2},
      // INT and WOR keep the characters written as the length.
      {"INCL(1,2,INT,GT,100)", {100, 0, 0, 0}, 3},
      {"INCL(1,2,INT,GT,\" -2\")", {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 3},
      {"INCL(1,2,WOR,GT,-1)", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0}, 2},
      {"INCL(1,4,WOR,EQ,\"+70000\")", {0x70, 0x11, 0x01, 0x00}, 6},
      {"INCL(1,4,WOR,EQ,+70000)", {0x70, 0x11, 0x01, 0x00}, 5},  // "+" separates tokens
      {"INCL(1,4,BDA,EQ,31121999)", {31, 12, 0xCF, 0x07}, 4},
      {"INCL(1,4,NUM,EQ,-1.5)", {'-', '1', '.', '5'}, 4},
  };
  TestParser parser;
  for (const auto& c : cases) {
    ASSERT_EQ(parser.Parse(c.text), Status::kOk) << c.text;
    const Condition& t = parser.settings().conditions[0];
    EXPECT_EQ(t.operand_length, c.length) << c.text;
    // Only as many bytes as the case lists are compared, which may be more than the length: " -2"
    // has length 3 but lists six bytes to show the sign extension. Where the list is empty, the
    // length check alone decides.
    EXPECT_EQ(std::vector<uint8_t>(t.operand.begin(), t.operand.begin() + c.bytes.size()), c.bytes)
        << c.text;
  }
}

TEST(SelectionClause, TheQuoteInForceWhenTheOperandIsRead) {
  TestParser parser;
  // Before APOS the apostrophe is an ordinary character of a word.
  ASSERT_EQ(parser.Parse("INCL(#1,C,EQ,'x') APOS INCL(#1,C,EQ,'y z')"), Status::kOk);
  // The second clause replaced the first, so entry 0 holds its operand; the blank inside survives
  // because the apostrophe now quotes.
  EXPECT_EQ(Bytes(parser.settings().conditions[0]), "y z");
  // APOS from the previous text no longer applies, so the apostrophes are kept as part of a
  // three-byte operand.
  ASSERT_EQ(parser.Parse("INCL(#1,C,EQ,'x')"), Status::kOk);
  EXPECT_EQ(Bytes(parser.settings().conditions[0]), "'x'");
  // With APOS in force the roles are swapped and the double quote is an ordinary character.
  ASSERT_EQ(parser.Parse("APOS INCL(#1,C,EQ,\"x\")"), Status::kOk);
  EXPECT_EQ(Bytes(parser.settings().conditions[0]), "\"x\"");
}

// The first clause fills three entries and the second only one. The count restarts at zero for
// each clause, so nothing of A, B or OR is seen any more.
TEST(SelectionClause, ALaterClauseRebuildsTheList) {
  TestParser parser;
  ASSERT_EQ(parser.Parse("INCL(#1,C,EQ,A OR #2,C,EQ,B) INCL(#3,C,NE,C)"), Status::kOk);
  EXPECT_EQ(Postfix(parser.settings()), "C");
  EXPECT_EQ(parser.settings().conditions[0].start, 3);
}

TEST(SelectionClause, SixtyEntriesAtMost) {
  // Builds a clause of n tests joined by OR, which takes 2n - 1 entries.
  auto tests = [](int n) {
    std::string text = "INCL(#1,C,EQ,T";
    for (int i = 1; i < n; ++i) text += " OR #1,C,EQ,T";
    return text + ")";
  };
  TestParser parser;
  ASSERT_EQ(parser.Parse(tests(30)), Status::kOk);  // 30 tests and 29 connectors
  EXPECT_EQ(parser.settings().condition_count, 59);
  // The 31st test would still take the sixtieth place, but the OR behind it would need a
  // sixty-first.
  EXPECT_EQ(parser.Parse(tests(31)), Status::kListTooMany);
}

TEST(SelectionClause, ThirtyCharactersOfOperandAtMost) {
  TestParser parser;
  const std::string thirty(30, 'x');
  ASSERT_EQ(parser.Parse("INCL(#1,C,EQ,\"" + thirty + "\")"), Status::kOk);
  EXPECT_EQ(parser.settings().conditions[0].operand_length, 30);
  // The quotes do not count towards the limit; the added y makes 31 characters, refused before any
  // conversion.
  EXPECT_EQ(parser.Parse("INCL(#1,C,EQ,\"" + thirty + "y\")"), Status::kListOperand);
  // "&H" and 26 digits give 13 bytes; more digits are refused.
  ASSERT_EQ(parser.Parse("INCL(1,13,BIN,EQ,&H" + std::string(26, 'A') + ")"), Status::kOk);
  EXPECT_EQ(parser.settings().conditions[0].operand_length, 13);
  // With "&H" the operand has exactly 30 characters and passes the general size check, so it is
  // the separate limit on hexadecimal digits that refuses it.
  EXPECT_EQ(parser.Parse("INCL(1,14,BIN,EQ,&H" + std::string(28, 'A') + ")"), Status::kListOperand);
}

TEST(SelectionClause, TheTranslationTableIsAPermutation) {
  // Every byte value but the quote is translated once through "&E" operands.
  TestParser parser;
  // Counts how often each translated byte comes out, indexed by the result and not by the input.
  std::vector<int> seen(256, 0);
  std::string chunk;
  // Sends the collected characters through one clause and empties the chunk. A failed ASSERT in
  // here leaves only the lambda, not the test.
  auto flush = [&](char quote) {
    std::string text = quote == '\'' ? "APOS " : "";
    text += "INCL(1,28,C,EQ," + std::string(1, quote) + "&E" + chunk + std::string(1, quote) + ")";
    ASSERT_EQ(parser.Parse(text), Status::kOk);
    const Condition& c = parser.settings().conditions[0];
    ASSERT_EQ(c.operand_length, chunk.size());
    for (uint16_t i = 0; i < c.operand_length; ++i) ++seen[c.operand[i]];
    chunk.clear();
  };
  for (int v = 0; v < 256; ++v) {
    // A double quote would end the quoted operand early, so it is left for the last flush.
    if (v == '"') continue;
    chunk += static_cast<char>(v);
    // "&E" takes two of the 30 operand characters, leaving 28 for data.
    if (chunk.size() == 28) flush('"');
  }
  // The 255 values make nine full chunks of 28, and the last three are still waiting here.
  flush('"');
  chunk = "\"";
  flush('\'');
  // 256 inputs fall on 256 possible results, so a byte produced twice would leave another at zero
  // and lower this count.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 256);
}

// The status tells how far the reader got. Text ending where a connector is due gives
// kListTooMany, but text ending where a term should start gives the command's own error. XXX is
// pushed without being appended, so the next ")" finds it under the operand instead of an open
// parenthesis. The two combination errors at the end do not come from the clause reader.
TEST(SelectionClause, StatusOfEveryMalformedClause) {
  const struct {
    const char* text;
    SortStatus status;
  } cases[] = {
      {"INCL(#X,C,EQ,X)", Status::kListPosition},
      {"INCL(#0X,C,EQ,X)", Status::kListPosition},  // only zeros before the offending character
      {"INCL(X,4,C,EQ,X)", Status::kListPosition},
      {"INCL(0,4,C,EQ,X)", Status::kListPosition},  // a position in front of the record
      {"INCL(1", Status::kListLength},
      {"INCL(1,4X,C,EQ,X)", Status::kListLength},
      {"INCL(1,Q,C,EQ,X)", Status::kListLength},
      {"INCL(#1", Status::kListDataType},
      {"INCL(#1,CHX,EQ,X)", Status::kListDataType},
      {"INCL(#1,C", Status::kListOperator},
      {"INCL(#1,C,XX,X)", Status::kListOperator},
      {"INCL(#1,NUM,CO,5)", Status::kListOperator},
      {"INCL(#1,INT,CO,5)", Status::kListOperator},
      {"INCL(#1,C,EQ", Status::kListOperand},
      {"INCL(#1,C,EQ,\"unclosed)", Status::kListOperand},
      {"INCL(#1,PAC,EQ,12)", Status::kListOperand},  // binary types need a byte form
      {"INCL(#1,E,EQ,1.5)", Status::kListOperand},
      {"INCL(#1,BIN,EQ,&H0)", Status::kListOperand},   // odd number of digits
      {"INCL(#1,BIN,EQ,&H0G)", Status::kListOperand},  // not a digit
      {"INCL(#1,BIN,EQ,&H/0)", Status::kListOperand},
      {"INCL(#1,BIN,EQ,&H:0)", Status::kListOperand},  // between the digits and the letters
      {"INCL(#1,BIN,EQ,&H0~)", Status::kListOperand},
      {"INCL(#1,INT,EQ,12X)", Status::kListOperand},
      {"INCL(#1,WOR,EQ,\"\")", Status::kListOperand},
      {"INCL(#1,BDA,EQ,3112199)", Status::kListOperand},
      {"INCL(#1,BDA,EQ,31-12-99)", Status::kListOperand},
      {"INCL(#1,C,EQ,X", Status::kListTooMany},  // the text ends after a term
      {"INCL(#1,C,EQ,X OR", ArgumentError(7)},   // ... or at the start of one
      {"INCL(#1,C,EQ,X VERBOSE)", Status::kListConnector},
      {"INCL #1,C,EQ,X VERBOSE", Status::kListConnector},  // no parenthesis: a connector is due
      {"INCL", ArgumentError(7)},
      {"INCL(", ArgumentError(7)},
      {"INCL(#1,C,EQ,X))", ArgumentError(7)},
      {"INCL((#1,C,EQ,X)", Status::kListTooMany},
      {"INCL(#1,C,EQ,X XXX #1,C,EQ,Y)", ArgumentError(7)},  // the placeholder connector
      {"INCL #1,C,EQ,X)", ArgumentError(7)},
      {"OMIT(#1,C,EQ,X))", ArgumentError(12)},
      {"OMIT(", ArgumentError(12)},
      {"OMIT(#1,C,EQ,X XXX #1,C,EQ,Y)", ArgumentError(12)},
      {"INCL(#1,C,EQ,X) OMIT(#1,C,EQ,X)", CombinationError(7, 12)},
      {"INCL(#1,C,EQ,X) MERG(#1,C,A)", CombinationError(7, 10)},
  };
  TestParser parser;
  for (const auto& c : cases) {
    EXPECT_EQ(parser.Parse(c.text), c.status) << c.text;
  }
}

TEST(SelectionClause, DeepNestingIsRefusedNotOverrun) {
  TestParser parser;
  const std::string deep(300, '(');
  // Each open parenthesis takes one of the 256 marker places, so the 257th is refused before any
  // test is read.
  EXPECT_EQ(parser.Parse("INCL" + deep + "#1,C,EQ,X" + std::string(300, ')')), ArgumentError(7));
  // Each ")" replaces an open parenthesis and its operand by one operand, so the stack shrinks by
  // one per level and the list keeps its single entry.
  ASSERT_EQ(parser.Parse("INCL" + std::string(100, '(') + "#1,C,EQ,X" + std::string(100, ')')),
            Status::kOk);
  EXPECT_EQ(Postfix(parser.settings()), "X");
}

}  // namespace
}  // namespace engine
