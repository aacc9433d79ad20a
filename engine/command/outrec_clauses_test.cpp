// OUTR, ADDR and KEYO: the items of an output-record list as written, the specials and their
// settings, the implicit lists the end of the parse puts in place, and every error status.
#include <gtest/gtest.h>

#include <string>

#include "engine/command/test_parser.h"

namespace engine {
namespace {

// The list as text: position copy "p:l", field copy "#n", rest "p:E", literal "'bytes'"
// (unprintable bytes as <hh>), specials by name.
std::string Items(const SortSettings& s) {
  std::string out;
  for (uint16_t i = 0; i < s.outrec_count; ++i) {
    const OutrecItem& item = s.outrec[i];
    // The separator goes in front of every item but the first. An empty literal still prints as
    // '', so out is never empty once an item has been written.
    if (!out.empty()) out += ' ';
    switch (item.kind) {
      case OutrecKind::kPosition:
        out += std::to_string(item.start) + ":" + std::to_string(item.length);
        break;
      case OutrecKind::kField:
        // ReadItem stores the field number in start and again in text, low byte first. For #65535
        // the bytes are 255 and 255, and 255 + 256 * 255 = 65535. A mismatch appends words that no
        // expected string contains, so the row fails.
        out += "#" + std::to_string(item.start);
        // The first word of the text holds the field number again.
        if (item.text[0] + 256 * item.text[1] != item.start) out += "(text differs)";
        break;
      case OutrecKind::kRest:
        // The k of E-k is not part of the item but sits in rest_drop_count. A list with E-2
        // therefore prints like one with E, and the count needs its own test.
        out += std::to_string(item.start) + ":E";
        break;
      case OutrecKind::kLiteral:
        out += '\'';
        // The item's length sets the end, not a zero byte, because CHR$ can put a 0 inside a
        // literal.
        for (uint16_t k = 0; k < item.length; ++k) {
          const uint8_t b = item.text[k];
          if (b >= 32 && b < 127) {
            out += static_cast<char>(b);
          } else {
            char hex[8];
            // A uint8_t gives at most two hex digits, so the text takes four characters and a
            // terminator, which fits the buffer.
            std::snprintf(hex, sizeof hex, "<%02X>", b);
            out += hex;
          }
        }
        out += '\'';
        break;
      case OutrecKind::kRecl:
        // Printing the length of a special checks the output width that ReadSpecial gave it, here
        // 2 for RECL.
        out += "RECL" + std::to_string(item.length);
        break;
      case OutrecKind::kRrn:
        out += "RRN" + std::to_string(item.length);
        break;
      case OutrecKind::kRba:
        out += "RBA" + std::to_string(item.length);
        break;
      case OutrecKind::kBtR:
        out += "BT-R" + std::to_string(item.length);
        break;
      case OutrecKind::kHlR:
        out += "HL-R" + std::to_string(item.length);
        break;
      case OutrecKind::kArrn:
        out += "ARRN" + std::to_string(item.length);
        break;
      case OutrecKind::kDupc:
        out += "DUPC" + std::to_string(item.length);
        break;
    }
  }
  return out;
}

// Rows that leave out the two flags expect false, so they also check that a list asks for no
// addresses it does not use.
struct ListCase {
  const char* text;
  const char* items;
  bool need_rrn = false;
  bool need_rba = false;
};

TEST(OutrecList, ItemsAsWritten) {
  // The item 9,0 passes because ReadPositionItem refuses a length of 0 only when the number is
  // also malformed, as in 1,0X. Quoted "#1" and "RRN" stay literals because ReadItem tests for
  // quotes before it looks for # or a special.
  const ListCase cases[] = {
      {"APOS OUTREC(#1,',A',CRLF)", "#1 ',A' '<0D><0A>'"},
      {"APOS OUTREC(#1,',G,',#2,CRLF)", "#1 ',G,' #2 '<0D><0A>'"},
      {"OUTREC(1,10,15,E)", "1:10 15:E"},
      {"OUTREC(1 10 15 e)", "1:10 15:E"},
      {"OUTREC(3,7X 9,0)", "3:7 9:0"},  // a length keeps the digits before a bad character
      {"OUTREC(#0 #65535)", "#0 #65535"},
      {"OUTREC(\"\")", "''"},
      {"OUTREC(\"a b,c\")", "'a b,c'"},
      {"APOS OUTREC('x')", "'x'"},
      {"OUTREC(\"#1\" \"RRN\" \"5\")", "'#1' 'RRN' '5'"},  // quoted: always a literal
      {"OUTREC(CHR$(13,10))", "'<0D><0A>'"},
      {"OUTREC(CHR$(65 321 0))", "'AA<00>'"},  // the low 8 bits of each value
      {"OUTREC(RECL,BT-R,HL-R)", "RECL2 BT-R5 HL-R2"},
      {"OUTREC(RRN)", "RRN4", true},
      {"OUTREC(RBA)", "RBA4", false, true},
      {"OUTREC(ARRN)", "ARRN6", true},
      {"OUTREC(recl rrn rba crlf)", "RECL2 RRN4 RBA4 '<0D><0A>'", true, true},
      {"OUTREC(DUPC)", "DUPC7"},
  };
  // One parser serves all rows, so each Parse has to start from fresh settings. ReadSpecial only
  // ever sets need_rrn, and the RBA row right after the RRN row expects it to be false again.
  TestParser parser;
  for (const auto& c : cases) {
    ASSERT_EQ(parser.Parse(c.text), Status::kOk) << c.text;
    const SortSettings& s = parser.settings();
    EXPECT_EQ(Items(s), c.items) << c.text;
    EXPECT_TRUE(s.Given(Command::kOutr)) << c.text;
    EXPECT_EQ(s.need_rrn, c.need_rrn) << c.text;
    EXPECT_EQ(s.need_rba, c.need_rba) << c.text;
  }
}

TEST(OutrecList, DropCountDupcValueAndFieldReferences) {
  TestParser parser;
  ASSERT_EQ(parser.Parse("OUTREC(1,E-2)"), Status::kOk);
  EXPECT_EQ(parser.settings().rest_drop_count, 2);
  // Within an output list only a # item sets field_reference; a rest item does not.
  EXPECT_FALSE(parser.settings().field_reference);
  // One count for the whole list: a later E-k replaces an earlier one; E alone keeps it.
  ASSERT_EQ(parser.Parse("OUTREC(1,E-2 5,E-7 9,E)"), Status::kOk);
  EXPECT_EQ(parser.settings().rest_drop_count, 7);
  // A malformed number gives the digits read, 0 without any, and no error.
  ASSERT_EQ(parser.Parse("OUTREC(1,E-3X)"), Status::kOk);
  EXPECT_EQ(parser.settings().rest_drop_count, 3);
  ASSERT_EQ(parser.Parse("OUTREC(1,E-X)"), Status::kOk);
  // ReadPositionItem starts k at 0 and stores it even when the read fails, so E-X writes 0.
  EXPECT_EQ(parser.settings().rest_drop_count, 0);

  ASSERT_EQ(parser.Parse("OUTREC(DUPC(5))"), Status::kOk);
  EXPECT_EQ(parser.settings().dupc_value, 5);
  ASSERT_EQ(parser.Parse("OUTREC(DUPC( -3 ))"), Status::kOk);
  // The value is read as a signed 32-bit number and gets no range check, so a negative count is
  // kept as written.
  EXPECT_EQ(parser.settings().dupc_value, -3);
  ASSERT_EQ(parser.Parse("OUTREC(DUPC)"), Status::kOk);
  // ReadDupCount writes its default of 1 whenever no parenthesis follows.
  EXPECT_EQ(parser.settings().dupc_value, 1);

  ASSERT_EQ(parser.Parse("OUTREC(#2)"), Status::kOk);
  EXPECT_TRUE(parser.settings().field_reference);
}

TEST(OutrecList, ThirtyItemsAtMostAndThirtyCharacterValues) {
  std::string thirty = "OUTREC(";
  for (int i = 1; i <= 30; ++i) thirty += "#" + std::to_string(i) + " ";
  TestParser parser;
  // HandleOutr looks for the closing parenthesis before it compares the count with the limit, so
  // exactly thirty items pass. With a 31st it stops before ReadItem could write past the last
  // slot.
  ASSERT_EQ(parser.Parse(thirty + ")"), Status::kOk);
  EXPECT_EQ(parser.settings().outrec_count, 30);
  EXPECT_EQ(parser.Parse(thirty + "#31)"), Status::kListTooMany);

  ASSERT_EQ(parser.Parse("OUTREC(\"" + std::string(30, 'x') + "\")"), Status::kOk);
  EXPECT_EQ(parser.settings().outrec[0].length, 30);
  EXPECT_EQ(parser.Parse("OUTREC(\"" + std::string(31, 'x') + "\")"), Status::kListOperand);

  std::string codes = "OUTREC(CHR$(";
  for (int i = 0; i < 30; ++i) codes += "65 ";
  // The first parenthesis closes CHR$ and the second closes the list.
  ASSERT_EQ(parser.Parse(codes + "))"), Status::kOk);
  EXPECT_EQ(parser.settings().outrec[0].length, 30);
  // The 31st value is read first and then refused before it is stored. It must be a valid number
  // to give this status, since a malformed one would give kBadSpecialItem.
  EXPECT_EQ(parser.Parse(codes + "66))"), Status::kListOperand);
}

TEST(OutrecList, StatusOfEveryMalformedList) {
  const struct {
    // Running out of text where an item or its length is due gives kListTooMany, the same status
    // as a 31st item. An unknown word such as X is no special, so it is read as a position and
    // fails there. CHR$(70000) fails because it exceeds 16 bits, while 321 is accepted and cut to
    // 65.
    const char* text;
    SortStatus status;
  } cases[] = {
      {"OUTREC #1,CRLF)", ArgumentError(15)},
      {"OUTREC", ArgumentError(15)},
      {"OUTREC(", Status::kListTooMany},
      {"OUTREC(#1", Status::kListTooMany},
      {"OUTREC(1", Status::kListTooMany},
      {"OUTREC(#X)", Status::kListPosition},
      {"OUTREC(#1X)", Status::kListPosition},
      {"OUTREC(X)", Status::kListPosition},
      {"OUTREC('x')", Status::kListPosition},  // before APOS the apostrophe makes no literal
      {"APOS OUTREC(\"x\")", Status::kListPosition},
      {"OUTREC(5X,3)", Status::kListPosition},
      {"OUTREC(0,3)", Status::kListPosition},  // a position in front of the record
      {"OUTREC(0,E)", Status::kListPosition},
      {"OUTREC(1,X)", Status::kListLength},
      {"OUTREC(1,0X)", Status::kListLength},
      {"OUTREC(XXXX)", Status::kBadSpecialItem},
      {"OUTREC(CHR$ 13)", Status::kBadSpecialItem},
      {"OUTREC(CHR$())", Status::kBadSpecialItem},
      {"OUTREC(CHR$(13,X))", Status::kBadSpecialItem},
      {"OUTREC(CHR$(70000))", Status::kBadSpecialItem},
      {"OUTREC(CHR$(13", Status::kBadSpecialItem},
      {"OUTREC(DUPC(X))", Status::kBadSpecialItem},
      {"OUTREC(DUPC(5 6))", Status::kBadSpecialItem},
      {"OUTREC(DUPC(", Status::kBadSpecialItem},
      {"ADDR(", ArgumentError(2)},
      {"ADDR(RRX)", ArgumentError(2)},
      {"KEYO(XYZ)", ArgumentError(8)},
      {"S(#1,C,A) KEYO", Status::kKeyoFieldReference},
      {"S(1,Z,C,A) KEYO", Status::kKeyoFieldReference},
      {"MERG(#1,C,A) OUTREC(RRN)", Status::kMergeNeedsAddresses},
      {"MERG(#1,C,A) OUTREC(ARRN)", Status::kMergeNeedsAddresses},
      {"MERG(#1,C,A) OUTREC(RBA)", Status::kMergeNeedsAddresses},
      {"MERG(#1,C,A) OUTREC(RECL)", Status::kOk},
      {"ADDR OUTREC(#1)", CombinationError(2, 15)},
      {"ADDR KEYO", CombinationError(2, 8)},
  };
  // The MERG row with RECL follows rows that set an address need and were refused. It passes only
  // if nothing of a failed parse carries over.
  TestParser parser;
  for (const auto& c : cases) {
    EXPECT_EQ(parser.Parse(c.text), c.status) << c.text;
  }
}

TEST(OutrecList, ImplicitListsAndAddressNeeds) {
  // KEYO may stand before the sort keys, because CloseImplicitKeyo builds the copies from the
  // finished key list. Key 3,2 becomes the item 3:2, without its type and order.
  const ListCase cases[] = {
      {"ADDR", "RRN4", true},
      {"ADDR(RRN)", "RRN4", true},
      {"ADDR(RBA)", "RBA4", false, true},
      {"ADDR(rba)", "RBA4", false, true},
      {"S(1,8,C,A,20,4,C,D) KEYO", "RRN4 1:8 20:4", true},
      {"KEYO(RBA) S(3,2,BIN,A)", "RBA4 3:2", false, true},
      {"FILE(C2I)", "HL-R2 3:E"},
      {"FILE(CI)", "HL-R2 3:E"},
      {"FILE(MI2)", "1:E"},
      {"FILE(MI2) OUTREC(#1 CRLF)", "#1 '<0D><0A>'"},  // a list in force is kept
  };
  TestParser parser;
  for (const auto& c : cases) {
    ASSERT_EQ(parser.Parse(c.text), Status::kOk) << c.text;
    const SortSettings& s = parser.settings();
    EXPECT_EQ(Items(s), c.items) << c.text;
    EXPECT_TRUE(s.Given(Command::kOutr)) << c.text << ": an implicit list is in force";
    // AddressItem only builds the item and sets no need, unlike a written RRN or RBA. For ADDR and
    // KEYO these flags come from CloseAddressNeeds.
    EXPECT_EQ(s.need_rrn, c.need_rrn) << c.text;
    EXPECT_EQ(s.need_rba, c.need_rba) << c.text;
  }
  // The address item and a copy per key must fit the thirty items of a list.
  std::string keys = "S(";
  // The 29 keys start at 1, 3, 5 and so on up to 57, and with the address item they fill the list
  // exactly.
  for (int k = 0; k < 29; ++k) keys += std::to_string(k * 2 + 1) + ",2,C,A ";
  ASSERT_EQ(parser.Parse(keys + ") KEYO"), Status::kOk);
  EXPECT_EQ(parser.settings().outrec_count, 30);
  // A thirtieth key would need 30 + 1 = 31 items.
  EXPECT_EQ(parser.Parse(keys + "99,2,C,A) KEYO"), Status::kListTooMany);
}

}  // namespace
}  // namespace engine
