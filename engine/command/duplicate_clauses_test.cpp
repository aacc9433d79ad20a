// DUPO, DUPE, DUPI, DUPS and SUM: the mode flags, the key list with A and B n, the default
// key, the summary-field list, the end of the parse that completes SUM, and every error status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/command/test_parser.h"

namespace engine {
namespace {

// Runs command texts through a TestParser and compares the status and the settings left at the end
// of the parse. Key lists and summary fields are flattened into short strings, so one table row
// can state a whole list; special lengths are tested before plain numbers because they share one
// field. The rows of a test share one parser, which works only while Parse starts from fresh
// settings: the duplicate handlers never clear field_reference, yet rows expect it false after a
// row that set it.
std::string Keys(const SortSettings& s) {
  std::string out;
  for (uint16_t k = 0; k < s.dup_key_count; ++k) {
    const DupKey& key = s.dup_keys[k];
    if (!out.empty()) out += ' ';
    if (key.length == kFieldNumber) {
      out += "#" + std::to_string(key.start);
    } else if (key.length == kLengthE) {
      out += std::to_string(key.start) + ":E";
    } else if (key.length == kLengthZ) {
      out += std::to_string(key.start) + ":Z";
    } else {
      out += std::to_string(key.start) + ":" + std::to_string(key.length);
    }
  }
  return out;
}

TEST(DuplicateClause, KeysCaseRuleAndHoldSize) {
  // DUPO(4,0) prints as #4 because a length read as 0 equals kFieldNumber, but field_reference
  // stays false, since only the # branch of ReadDupKey sets it. A and B may come before or after
  // the keys.
  const struct {
    const char* text;
    Command mode;
    const char* keys;
    bool a_rule;
    uint16_t hold_size;
    bool field_reference;
  } cases[] = {
      {"DUPEX(#1)", Command::kDupe, "#1", false, 1000, true},
      {"DUPO", Command::kDupo, "1:E", false, 1000, false},
      {"DUPI(1,10,21,E)", Command::kDupi, "1:10 21:E", false, 1000, false},
      {"DUPS(3,z)", Command::kDups, "3:Z", false, 1000, false},  // Z here is no reference
      {"DUPO(4,0)", Command::kDupo, "#4", false, 1000, false},
      {"DUPO(A,#1)", Command::kDupo, "#1", true, 1000, true},
      {"DUPO(#1 a)", Command::kDupo, "#1", true, 1000, true},
      {"DUPO(B3000)", Command::kDupo, "1:E", false, 3000, false},
      {"DUPO(b20,#2)", Command::kDupo, "#2", false, 20, true},
      // A closing parenthesis after A or B ends the list; the keys read so far stay, or the
      // default key when there are none.
      {"DUPO(A) VERBOSE", Command::kDupo, "1:E", true, 1000, false},
      {"DUPO(A)", Command::kDupo, "1:E", true, 1000, false},
      {"DUPO(#1,#2,B50)", Command::kDupo, "#1 #2", false, 50, true},
      {"DUPO(", Command::kDupo, "1:E", false, 1000, false},
      {"DUPO(#3", Command::kDupo, "#3", false, 1000, true},
      // Each command rebuilds the list and the hold size; the flags accumulate.
      {"DUPO(B5,#1,#2) DUPE(#7)", Command::kDupe, "#7", false, 1000, true},
  };
  TestParser parser;
  for (const auto& c : cases) {
    ASSERT_EQ(parser.Parse(c.text), Status::kOk) << c.text;
    const SortSettings& s = parser.settings();
    // Only the row's own mode is checked; in the last row DUPO stays given beside DUPE.
    EXPECT_TRUE(s.Given(c.mode)) << c.text;
    EXPECT_TRUE(s.duplicates) << c.text;
    EXPECT_EQ(Keys(s), c.keys) << c.text;
    EXPECT_EQ(s.dup_a_rule, c.a_rule) << c.text;
    EXPECT_EQ(s.hold_size, c.hold_size) << c.text;
    EXPECT_EQ(s.field_reference, c.field_reference) << c.text;
  }
  ASSERT_EQ(parser.Parse("DUPO DUPE DUPI DUPS"), Status::kOk);
  for (Command c : {Command::kDupo, Command::kDupe, Command::kDupi, Command::kDups}) {
    EXPECT_TRUE(parser.settings().Given(c));
  }
}

TEST(DuplicateClause, ThirtyKeysAtMost) {
  // The text stays open after #30 so that two endings can be tried. With ) the list closes before
  // the count is compared with kMaxDupKeys; with #31 that comparison fails the list before a 31st
  // key is read or stored.
  std::string thirty = "DUPO(";
  for (int k = 1; k <= 30; ++k) thirty += "#" + std::to_string(k) + " ";
  TestParser parser;
  ASSERT_EQ(parser.Parse(thirty + ")"), Status::kOk);
  EXPECT_EQ(parser.settings().dup_key_count, 30);
  EXPECT_EQ(parser.Parse(thirty + "#31)"), Status::kListTooMany);
}

std::string Fields(const SortSettings& s) {
  // Indexed by the SumFunction value, so the order must follow the enum.
  static const char* kFunctions[] = {"ADD", "MIN", "MAX", "FIR", "LAS"};
  std::string out;
  for (uint16_t i = 0; i < s.sum_count; ++i) {
    const SumField& f = s.sum_fields[i];
    if (!out.empty()) out += ' ';
    out += kFunctions[static_cast<int>(f.function)];
    out += "(" + std::to_string(f.start) + "," + std::to_string(f.length) + ",";
    // ADD keeps its type in summable, the other functions in type; the two indexes come from
    // different keyword tables.
    out += std::to_string(f.function == SumFunction::kAdd ? static_cast<int>(f.summable)
                                                          : static_cast<int>(f.type));
    out += ")";
  }
  return out;
}

TEST(SumClause, FieldsAndWhatTheEndOfTheParseDerives) {
  // Each text has a sort clause because CloseSum refuses SUM without one. A second SUM restarts
  // the count, so the last row keeps only ADD(5,5,7). A length of 0 passes, as in LAS(3,0,5): only
  // the start is checked for zero.
  const struct {
    const char* text;
    const char* fields;
  } cases[] = {
      {"S(#1,C,A) SUM(11,6,NUM)", "ADD(11,6,1)"},  // a number first: ADD, summable index
      {"S(#1,C,A) SUM(ADD,11,6,BI)", "ADD(11,6,6)"},
      {"S(#1,C,A) SUM(MAX,11,6,CHA)", "MAX(11,6,5)"},  // full data-type index
      {"S(#1,C,A) SUM(min 1 2 BDA, LAS,3,0,C FIR 9 9 ALP 4,4,ZON)",
       "MIN(1,2,23) LAS(3,0,5) FIR(9,9,0) ADD(4,4,8)"},
      {"S(#1,C,A) SUM", ""},
      {"S(#1,C,A) SUM()", ""},
      {"S(#1,C,A) SUM(1,2,JN) SUM(5,5,E)", "ADD(5,5,7)"},
  };
  TestParser parser;
  for (const auto& c : cases) {
    ASSERT_EQ(parser.Parse(c.text), Status::kOk) << c.text;
    EXPECT_EQ(Fields(parser.settings()), c.fields) << c.text;
  }

  // SUM may stand before S because the keys are copied when the parse ends. Only start and length
  // are copied, so BIN and D leave no trace in 5:3.
  ASSERT_EQ(parser.Parse("SUM(1,4,INT) S(#2,C,A 5,3,BIN,D 7,Z,C,A)"), Status::kOk);
  const SortSettings& s = parser.settings();
  EXPECT_EQ(Keys(s), "#2 5:3 7:Z") << "the sort keys' places become the duplicate keys";
  EXPECT_TRUE(s.Given(Command::kDupo));
  EXPECT_TRUE(s.duplicates);
  EXPECT_EQ(s.hold_size, 2000);
  EXPECT_FALSE(s.dup_a_rule);

  ASSERT_EQ(parser.Parse("M(3,4,C,A) SUM"), Status::kOk);
  EXPECT_EQ(Keys(parser.settings()), "3:4");
}

TEST(DuplicateAndSumClauses, StatusOfEveryMalformedClause) {
  // The status depends on how far the reader got. In SUM(#1,2,NUM) the first token is neither a
  // number nor a function name, which is an argument error; in SUM(MAX,#1,2,C) the function is
  // already read, so the same token is a bad position. SUM(1,2,NUM) reads well and fails only in
  // CloseSum.
  const struct {
    const char* text;
    SortStatus status;
  } cases[] = {
      {"DUPO(#0)", Status::kListPosition},
      {"DUPO(#X)", Status::kListPosition},
      {"DUPO(#1X)", Status::kListPosition},
      {"DUPO(0,5)", Status::kListPosition},
      {"DUPO(X)", Status::kListPosition},
      {"DUPO(BX)", Status::kListPosition},
      {"DUPO(B)", Status::kListPosition},
      {"DUPO(5)", Status::kListLength},  // at the end of the text: no length
      {"DUPO(5", Status::kListLength},
      {"DUPO(5,X)", Status::kListLength},
      {"DUPO(5,3X)", Status::kListLength},
      {"SUM(", ArgumentError(55)},
      {"SUM(XYZ,1,2,NUM)", ArgumentError(55)},
      {"SUM(MAX", ArgumentError(55)},
      {"SUM(#1,2,NUM)", ArgumentError(55)},
      {"SUM(MAX,#1,2,C)", Status::kListPosition},
      {"SUM(MAX,X,2,C)", Status::kListPosition},
      {"SUM(0,2,NUM)", Status::kListPosition},
      {"SUM(MAX,0,2,C)", Status::kListPosition},
      {"SUM(1)", Status::kListLength},
      {"SUM(1,X,NUM)", Status::kListLength},
      {"SUM(1,2)", Status::kListDataType},
      {"SUM(ADD,11,6,CHA)", Status::kListDataType},
      {"SUM(11,6,BIN)", Status::kListDataType},
      {"SUM(MIN,11,6,XYZ)", Status::kListDataType},
      {"S(#1,C,A) SUM DUPEX(#1)", Status::kSumWithDuplicates},
      {"DUPO S(#1,C,A) SUM", Status::kSumWithDuplicates},
      {"SUM(1,2,NUM)", Status::kSumWithoutSort},
      {"DUPO(B5) VERBOSE", Status::kOk},
  };
  TestParser parser;
  for (const auto& c : cases) {
    EXPECT_EQ(parser.Parse(c.text), c.status) << c.text;
  }
  // The sort clause lets the closed list of 30 fields get past CloseSum; the longer list already
  // fails while SUM is read.
  std::string thirty = "S(#1,C,A) SUM(";
  for (int i = 1; i <= 30; ++i) thirty += std::to_string(i) + ",1,NUM ";
  ASSERT_EQ(parser.Parse(thirty + ")"), Status::kOk);
  EXPECT_EQ(parser.settings().sum_count, 30);
  EXPECT_EQ(parser.Parse(thirty + "31,1,NUM)"), Status::kListTooMany);
}

}  // namespace
}  // namespace engine
