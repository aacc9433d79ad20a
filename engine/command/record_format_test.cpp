// The record-format clauses: FILE with all its type words and their arguments, DELI, APOS,
// RECO and BYPA, as the settings record shows them after a parse.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/command/keyword_tables.h"
#include "engine/command/test_parser.h"

namespace engine {
namespace {

using Check = std::function<void(const SortSettings&)>;

// One command text with its expected status and, for a success, a function that inspects the
// settings.
struct Case {
  std::string text;
  SortStatus status;
  Check check;  // run when the status is 0
};

// A wrong status ends the whole table, since the settings would then mean little; the trace adds
// the text of the case to each failure, including those raised inside a check.
void RunCases(const std::vector<Case>& cases) {
  TestParser parser;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(parser.Parse(c.text), c.status);
    // Rows that expect an error leave the check empty, and calling an empty std::function would
    // throw.
    if (c.check) c.check(parser.settings());
  }
}

// Cuts the 16-byte field down to the bytes in use, so whatever lies behind the count does not
// affect a comparison.
std::vector<uint8_t> Bytes(const std::array<uint8_t, 16>& bytes, uint16_t count) {
  return {bytes.begin(), bytes.begin() + count};
}

// The length decides where the text ends, not a NUL, because the fields are padded with zeros. The
// cast lets one helper serve fields of different byte types.
std::string Text(const auto& field, uint16_t length) {
  return std::string(reinterpret_cast<const char*>(field.data()), length);
}

// Builds the shortest text that parses for each type. FIX needs a record length, GP and LGP need
// their two byte lists, and FE needs RECO, without which the closing steps refuse it.
TEST(FileClause, EveryTypeWordSetsItsTypeAndFlag) {
  TestParser parser;
  for (int t = 0; t < kFileTypeCount; ++t) {
    const FileType type = static_cast<FileType>(t);
    std::string word(kFileTypeWords[t].text.substr(0, 3));
    while (word.back() == ' ') word.pop_back();
    std::string text = "FILETYPE(" + word;
    if (type == FileType::kFix) text += ",80";
    if (type == FileType::kGp || type == FileType::kLgp) text += ",(10),(26)";
    text += ")";
    if (type == FileType::kFe) text += " RECO(80)";
    ASSERT_EQ(parser.Parse(text), Status::kOk) << text;
    const SortSettings& s = parser.settings();
    EXPECT_EQ(s.file_type, type) << text;
    // Only the named type may be on; this also shows that FILE clears the default TXT flag.
    for (int other = 0; other < kFileTypeCount; ++other) {
      EXPECT_EQ(s.file_type_given[other], other == t) << text << " flag " << other;
    }
  }
}

// Byte values keep their low 8 bits, so 272 becomes 16 and 300 becomes 44. A list takes 1 to 16
// values, and a 17th is refused before it is read. LGP shares the reader of GP, so its errors also
// carry 41 and not its own 49.
TEST(FileClause, ArgumentsOfFixFeGpAndDb3) {
  RunCases({
      {"FILETYPE(GP,(10),(26))", 0,
       [](const SortSettings& s) {
         EXPECT_EQ(s.file_type, FileType::kGp);
         EXPECT_EQ(Bytes(s.terminator, s.terminator_count), std::vector<uint8_t>{10});
         EXPECT_EQ(Bytes(s.eof_bytes, s.eof_count), std::vector<uint8_t>{26});
         // The list closes right after the second group, so the optional number is not read and
         // stays 0.
         EXPECT_EQ(s.gp_output_number, 0);
       }},
      {"FILETYPE(GP,(13,10),(26),1)", 0,
       [](const SortSettings& s) {
         EXPECT_EQ(Bytes(s.terminator, s.terminator_count), (std::vector<uint8_t>{13, 10}));
         EXPECT_EQ(s.gp_output_number, 1);
       }},
      {"FILE(LGP,(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,272),(0 0),2)", 0,
       [](const SortSettings& s) {
         EXPECT_EQ(s.file_type, FileType::kLgp);
         EXPECT_EQ(s.terminator_count, 16);
         EXPECT_EQ(s.terminator[15], 16) << "the low 8 bits";
         // A blank separates the two values just as a comma would.
         EXPECT_EQ(Bytes(s.eof_bytes, s.eof_count), (std::vector<uint8_t>{0, 0}));
         EXPECT_EQ(s.gp_output_number, 2);
       }},
      {"FILE(LGP,(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17),(26))", ArgumentError(41), {}},
      {"FILE(GP,(10),(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17))", ArgumentError(41), {}},
      {"FILETYPE(GP,10,26)", ArgumentError(41), {}},
      {"FILE(GP,(10) 26)", ArgumentError(41), {}},
      {"FILE(GP,(10),(26),X)", ArgumentError(41), {}},
      {"FILE(GP,(10),(26)", ArgumentError(41), {}},
      {"FILE(GP,(10x),(26))", ArgumentError(41), {}},
      {"FILE(GP,(", ArgumentError(41), {}},
      {"FILE(FIX,80)", 0,
       [](const SortSettings& s) {
         EXPECT_EQ(s.file_type, FileType::kFix);
         EXPECT_EQ(s.record_length, 80);
       }},
      {"FILE(FIX)", ArgumentError(31), {}},
      {"FILE(FIX,X)", ArgumentError(31), {}},
      {"FILE(FE) RECO(80)", 0, [](const SortSettings& s) { EXPECT_EQ(s.eof_char, 26); }},
      {"RECO(80) FILETYPE(FE,0)", 0,
       [](const SortSettings& s) {
         EXPECT_EQ(s.file_type, FileType::kFe);
         // A written 0 is kept; 26 applies only when the parenthesis closes right after FE.
         EXPECT_EQ(s.eof_char, 0);
         EXPECT_EQ(s.record_length, 80);
       }},
      {"RECO(80) FILETYPE(FE,300)", 0, [](const SortSettings& s) { EXPECT_EQ(s.eof_char, 44); }},
      {"RECO(80) FILE(FE,X)", ArgumentError(32), {}},
      {"FILETYPE(FE)", Status::kFeWithoutReco, {}},
      {"FILE(DB3,M)", 0, [](const SortSettings& s) { EXPECT_TRUE(s.memory_files); }},
      {"FILE(DB3,mem)", 0, [](const SortSettings& s) { EXPECT_TRUE(s.memory_files); }},
      {"FILE(DB3,X) EQUA", 0,
       [](const SortSettings& s) {
         EXPECT_FALSE(s.memory_files);
         // The ignored X must be consumed, or it would be taken for the next command word before
         // EQUA is reached.
         EXPECT_TRUE(s.Given(Command::kEqua));
       }},
      {"FILE(DB3) VERB(1,1)", 0, [](const SortSettings& s) { EXPECT_FALSE(s.memory_files); }},
      {"FILE(DB3,", ArgumentError(30), {}},
      {"FILETYPE(TXT)", 0,
       [](const SortSettings& s) {
         EXPECT_EQ(s.file_type, FileType::kTxt);
         // FILE reads no arguments for TXT, so these two terminators are the ones the settings
         // start with.
         EXPECT_EQ(s.terminator_count, 2);
       }},
      {"FILE", Status::kFileTypeUnknown, {}},
      {"FILE(XYZ)", Status::kFileTypeUnknown, {}},
      {"FILE(F)", Status::kFileTypeUnknown, {}},
  });
}

TEST(FileClause, IndexedFileArguments) {
  // One byte more than the 64 of the ending-key field; the starting key is refused at this length
  // too.
  const std::string long_key(65, 'k');
  RunCases({
      {"FILE(BT)", 0,
       [](const SortSettings& s) {
         EXPECT_EQ(s.file_type, FileType::kBt);
         // Set before the first argument is looked for, so it holds when the list closes at once.
         EXPECT_EQ(s.tag_count, 1000);
         EXPECT_EQ(s.bt_owner_length, 0);
         EXPECT_FALSE(s.bt_key_given);
         // The ending key is filled only once a starting key has been read.
         EXPECT_EQ(s.bt_end_key_length, 0);
       }},
      {"FILE(BT,\"own\",2000,3,\"AAA\",\"ZZZ\")", 0,
       [](const SortSettings& s) {
         EXPECT_EQ(Text(s.bt_owner, s.bt_owner_length), "own");
         EXPECT_EQ(s.tag_count, 2000);
         EXPECT_TRUE(s.bt_key_given);
         EXPECT_EQ(s.bt_key_number, 3);
         EXPECT_EQ(Text(s.bt_start_key, s.bt_start_key_length), "AAA");
         EXPECT_EQ(Text(s.bt_end_key, s.bt_end_key_length), "ZZZ");
       }},
      {"FILE(BT,\"\",500)", 0,
       [](const SortSettings& s) {
         // An empty quoted name still takes up its place, so the 500 behind it is read as the
         // second argument.
         EXPECT_EQ(s.bt_owner_length, 0);
         EXPECT_EQ(s.tag_count, 500);
       }},
      {"FILE(BT,OWNER678,10,258)", 0,
       [](const SortSettings& s) {
         // Eight bytes just fit; the nine of OWNER6789 further down are refused.
         EXPECT_EQ(Text(s.bt_owner, s.bt_owner_length), "OWNER678");
         // Only the low 8 bits are kept: 258 - 256 = 2.
         EXPECT_EQ(s.bt_key_number, 2);
         EXPECT_EQ(s.bt_end_key_length, 0) << "no starting key, no ending key";
       }},
      {"FILE(BT,o,10,2,\"K K\")", 0,
       [](const SortSettings& s) {
         EXPECT_EQ(Text(s.bt_start_key, s.bt_start_key_length), "K K");
         // A starting key without an ending key runs to the highest value, 64 bytes of 255.
         EXPECT_EQ(Text(s.bt_end_key, s.bt_end_key_length), std::string(64, '\xff'));
       }},
      {"FILE(BT,o,10,2,\"\",\"\")", 0,
       [](const SortSettings& s) {
         EXPECT_EQ(s.bt_start_key_length, 0);
         // An empty ending key leaves that highest value in place and does not set the length to
         // 0.
         EXPECT_EQ(Text(s.bt_end_key, s.bt_end_key_length), std::string(64, '\xff'));
       }},
      {"FILE(BT,OWNER6789)", ArgumentError(25), {}},
      {"FILE(BT,o,x)", ArgumentError(25), {}},
      {"FILE(BT,o,10,x)", ArgumentError(25), {}},
      {"FILE(BT,o,10,2,", ArgumentError(25), {}},
      {"FILE(BT,o,10,2,K,", ArgumentError(25), {}},
      {"FILE(BT,o,10,2," + long_key + ")", ArgumentError(25), {}},
      {"FILE(BT,o,10,2,K," + long_key + ")", ArgumentError(25), {}},
      {"FILE(BT,", ArgumentError(25), {}},
  });
}

// The loop hands the current quote to the tokenizer for each word, so APOS acts from the next
// token on. Before it an apostrophe is an ordinary character and ends up in the owner name; after
// it the same holds for the double quote.
TEST(ApostropheClause, TheQuoteCharacterChangesMidText) {
  RunCases({
      {"FILE(BT,'ab')", 0,
       [](const SortSettings& s) { EXPECT_EQ(Text(s.bt_owner, s.bt_owner_length), "'ab'"); }},
      {"APOST FILE(BT,'a b')", 0,
       [](const SortSettings& s) {
         EXPECT_EQ(Text(s.bt_owner, s.bt_owner_length), "a b");
         EXPECT_EQ(s.quote, '\'');
         EXPECT_TRUE(s.Given(Command::kApos));
       }},
      {"APOS FILE(BT,\"ab\")", 0,
       [](const SortSettings& s) { EXPECT_EQ(Text(s.bt_owner, s.bt_owner_length), "\"ab\""); }},
  });
}

// DEL keeps the low 8 bits, so 300 gives 44, and it does not ask for its closing parenthesis, as
// DEL(9 shows. BYPA with arguments needs both of them, a length that is not negative and the word
// for dropping or retaining.
TEST(DelimiterRecordLengthAndHeader, Clauses) {
  RunCases({
      {"DEL(32)", 0,
       [](const SortSettings& s) {
         EXPECT_EQ(s.delimiter, 32);
         EXPECT_TRUE(s.Given(Command::kDeli));
       }},
      {"DEL(44)", 0, [](const SortSettings& s) { EXPECT_EQ(s.delimiter, 44); }},
      {"DEL(300)", 0, [](const SortSettings& s) { EXPECT_EQ(s.delimiter, 44); }},
      {"DEL(9", 0, [](const SortSettings& s) { EXPECT_EQ(s.delimiter, 9); }},
      {"DEL 32", ArgumentError(5), {}},
      {"DEL(X)", ArgumentError(5), {}},
      {"DEL()", ArgumentError(5), {}},
      {"RECO(80)", 0,
       [](const SortSettings& s) {
         // The type comes from the closing steps; the RECO handler itself only clears TXT and
         // stores the length.
         EXPECT_EQ(s.file_type, FileType::kFix);
         EXPECT_EQ(s.record_length, 80);
         EXPECT_TRUE(s.TypeGiven(FileType::kFix));
         EXPECT_FALSE(s.TypeGiven(FileType::kTxt));
       }},
      {"RECO 80", ArgumentError(18), {}},
      {"RECO(80x)", ArgumentError(18), {}},
      {"BYPA", 0,
       [](const SortSettings& s) {
         EXPECT_TRUE(s.header_skip);
         EXPECT_TRUE(s.header_retained);
         EXPECT_TRUE(s.header_from_record_length);
         // The closing step copies the record length, which nothing has set in this text.
         EXPECT_EQ(s.header_length, 0u);
       }},
      {"RECO(64) BYPA VERB", 0,
       [](const SortSettings& s) {
         EXPECT_EQ(s.header_length, 64u);
         EXPECT_TRUE(s.Given(Command::kVerb)) << "a word after BYPA is the next command";
       }},
      {"BYPA(128,D)", 0,
       [](const SortSettings& s) {
         EXPECT_EQ(s.header_length, 128u);
         EXPECT_TRUE(s.header_skip);
         EXPECT_FALSE(s.header_retained);
         EXPECT_FALSE(s.header_from_record_length);
       }},
      {"BYPA(+70000,RETAIN)", 0,
       [](const SortSettings& s) {
         // Too large for 16 bits, so the length has to be read as a 32-bit number; a leading plus
         // sign is accepted.
         EXPECT_EQ(s.header_length, 70000u);
         EXPECT_TRUE(s.header_retained);
       }},
      {"RECO(64) BYPA(128,D) BYPA", 0,
       [](const SortSettings& s) {
         EXPECT_EQ(s.header_length, 64u) << "the later BYPA decides";
         // The second BYPA sets all the header settings anew, so the D of the first has no effect
         // any more.
         EXPECT_TRUE(s.header_retained);
       }},
      {"BYPA(128)", ArgumentError(4), {}},
      {"BYPA(128,X)", ArgumentError(4), {}},
      {"BYPA(X,D)", ArgumentError(4), {}},
      {"BYPA(-5,D)", ArgumentError(4), {}},  // no header lies in front of the file
  });
}

}  // namespace
}  // namespace engine
