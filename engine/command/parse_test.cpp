// The parse of whole command texts: the dispatch loop, the key lists of SORT and MERG, the
// combination check over every pair of members, and the closing steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "engine/command/test_parser.h"
#include "nglist/sort_call.h"
#include "tests/support/temp_dir.h"

namespace engine {
namespace {

using namespace std::string_literals;

// Each row is a whole text and the status its parse ends in. SORTX passes while XSORT fails, so
// letters behind a known word are tolerated and letters before it are not. An unclosed bracket
// comment swallows the rest of the text, and \x1a ends it, so the garbage after either goes
// unreported.
TEST(Dispatch, CommandWordsCommentsAndTheEndOfTheText) {
  const struct {
    // A std::string, not a character pointer, so that the row "x\0y"s keeps its zero byte and the
    // y behind it.
    std::string text;
    SortStatus status;
  } cases[] = {
      {"", Status::kOk},
      {" , ,,\t\r\n", Status::kOk},
      {"S(#1,C,A)", Status::kOk},
      {"SORT(#1 C A)", Status::kOk},
      {"s #1,c,a)", Status::kOk},
      {"SORT #1 C A", ArgumentError(19)},  // no closing parenthesis
      {"SORTX(#1,C,A)", Status::kOk},
      {"XSORT(#1,C,A)", Status::kUnknownCommand},
      {"S(#1,C,A) XYZ", Status::kUnknownCommand},
      {"S(#1,C,A) [sort by name] EQUA", Status::kOk},
      {"S(#1,C,A) [unclosed XYZ", Status::kOk},
      {"S(#1,C,A) \x1aXYZ garbage", Status::kOk},
      {"\x1a", Status::kOk},
      {"\"SORT\"(#1,C,A)", Status::kOk},  // a quoted word is looked up too
      {"\"\"", Status::kUnknownCommand},
      {"FILETYPE(TXT)", Status::kOk},
      {"FILETYPE(TXT,80)", Status::kUnknownCommand},  // 80 is read as a command word
      {"D", Status::kUnknownCommand},
      {"TAGS", Status::kUnknownCommand},
      // The first failure ends the parse.
      {"XSORT S(#0,C,A)", Status::kUnknownCommand},
      {"S(#0,C,A) XSORT", Status::kListPosition},
      {"EQUA OVER PAUS 4BYT NOEM DISP APPE APOS", Status::kOk},
      {"x\0y"s, Status::kUnknownCommand},
  };
  // One parser serves all rows, so a failed parse must leave nothing behind that changes the
  // status of the next one.
  TestParser parser;
  for (const auto& c : cases) {
    EXPECT_EQ(parser.Parse(c.text), c.status) << c.text;
  }
}

TEST(Dispatch, EveryCommandWordIsEnteredInTheGivenSet) {
  TestParser parser;
  ASSERT_EQ(parser.Parse("EQUA OVER PAUS 4BYT NOEM DISP APPE APOS"), Status::kOk);
  for (Command c : {Command::kEqua, Command::kOver, Command::kPaus, Command::k4byt, Command::kNoem,
                    Command::kDisp, Command::kAppe, Command::kApos}) {
    EXPECT_TRUE(parser.settings().Given(c)) << static_cast<int>(c);
  }
  // SORT is not in the text. Without this line, a parse that switched on every flag would pass the
  // loop above.
  EXPECT_FALSE(parser.settings().Given(Command::kSort));
  ASSERT_EQ(parser.Parse("LAST(5)"), Status::kOk);
  EXPECT_TRUE(parser.settings().Given(Command::kLimi)) << "LIMI and LAST share one flag";
}

// The first text moves the delimiter, quote, key list and TAG away from their defaults; the empty
// second text sets nothing, so whatever is read afterwards must be the defaults again. Both parses
// are asserted, because a first text that failed early would prove nothing.
TEST(Dispatch, TwoCallsShareNoSetting) {
  TestParser parser;
  ASSERT_EQ(parser.Parse("DEL(32) APOS S(2,3,C,D) TAG(7)"), Status::kOk);
  ASSERT_EQ(parser.Parse(""), Status::kOk);
  const SortSettings& s = parser.settings();
  EXPECT_EQ(s.delimiter, 44);
  EXPECT_EQ(s.quote, '"');
  EXPECT_EQ(s.key_count, 0);
  EXPECT_FALSE(s.Given(Command::kTag));
  EXPECT_FALSE(s.Given(Command::kApos));
}

struct KeyCase {
  std::string text;
  SortStatus status;
  std::vector<KeyField> keys = {};  // expected when the status is 0
  // Expected true for keys written with #, with length Z or with length 0, and false when every
  // key has a start and a real length.
  bool field_reference = false;
  // No row expects this to be true; the comparison checks that the types in the table leave it
  // off.
  bool alternate_collation = false;
};

TEST(KeyList, KeysAsWrittenAndTheirErrors) {
  using D = DataType;
  // The short names keep the rows readable; descending is Dn because D already stands for DataType
  // here.
  constexpr KeyOrder A = KeyOrder::kAscending, Dn = KeyOrder::kDescending;
  const KeyCase cases[] = {
      {"S(#1,C,A)", 0, {{1, 0, D::kCha, A}}, true},
      {"s(#1,c,a)", 0, {{1, 0, D::kCha, A}}, true},
      {"S(1,10,C,A)", 0, {{1, 10, D::kCha, A}}},
      {"S(5,0,C,A)", 0, {{5, 0, D::kCha, A}}, true},  // stored like a reference to field 5
      {"S(1,Z,C,D)", 0, {{1, kLengthZ, D::kCha, Dn}}, true},
      {"S(1,ZZ,C,D)", 0, {{1, kLengthZ, D::kCha, Dn}}, true},
      {"S(1,z,C,D)", 0, {{1, kLengthZ, D::kCha, Dn}}, true},
      {"S(#1,CHAR,A)", 0, {{1, 0, D::kCha, A}}, true},
      {"S(#1,CH,ASC)", 0, {{1, 0, D::kCha, A}}, true},
      {"S(3,4,ZON,D 1,2,BDA,A)", 0, {{3, 4, D::kZon, Dn}, {1, 2, D::kBda, A}}},
      {"S(1,4,CB,A) ALTS", ArgumentError(3)},
      {"S(#65535,W,A)", 0, {{65535, 0, D::kWor, A}}, true},
      {"S(#0,C,A)", Status::kListPosition},
      {"S(0,5,C,A)", Status::kListPosition},
      {"S(#,C,A)", Status::kListPosition},
      {"S(#1x,C,A)", Status::kListPosition},
      {"S(#65536,C,A)", Status::kListPosition},
      {"S(X,5,C,A)", Status::kListPosition},
      {"S(1", Status::kListLength},
      {"S(1,X,C,A)", Status::kListLength},
      {"S(#1)", Status::kListDataType},
      {"S(#1,X,A)", Status::kListDataType},
      {"S(#1,C) VERBOSE", Status::kListOrder},
      {"S(#1,C", Status::kListOrder},
      {"S(#1,C,A", ArgumentError(19)},
      {"S(", ArgumentError(19)},
      {"M(", ArgumentError(10)},
      {"S(#1,C,A #2,C,D", ArgumentError(19)},
      {"S([comment only]", ArgumentError(19)},
  };
  TestParser parser;
  for (const auto& c : cases) {
    // Asserted, not just expected: after a wrong status the settings compared below would belong
    // to a parse that ended elsewhere.
    ASSERT_EQ(parser.Parse(c.text), c.status) << c.text;
    // Rows with an error give no keys or flags, and what a failed parse leaves in the settings is
    // not specified here.
    if (c.status != Status::kOk) continue;
    const SortSettings& s = parser.settings();
    // The counts must agree before the loop, which takes its bound from the expected keys and
    // indexes both lists with it.
    ASSERT_EQ(s.key_count, c.keys.size()) << c.text;
    for (size_t k = 0; k < c.keys.size(); ++k) {
      EXPECT_EQ(s.keys[k].start, c.keys[k].start) << c.text << " key " << k;
      EXPECT_EQ(s.keys[k].length, c.keys[k].length) << c.text << " key " << k;
      EXPECT_EQ(s.keys[k].type, c.keys[k].type) << c.text << " key " << k;
      EXPECT_EQ(s.keys[k].order, c.keys[k].order) << c.text << " key " << k;
    }
    EXPECT_EQ(s.field_reference, c.field_reference) << c.text;
    EXPECT_EQ(s.alternate_collation, c.alternate_collation) << c.text;
    EXPECT_TRUE(s.Given(Command::kSort)) << c.text;
  }
}

TEST(KeyList, ThirtyKeysAndALaterListStartingAfresh) {
  std::string thirty = "S(";
  // Builds "S(#1,C,A #2,C,A ... #30,C,A " with a blank at the end and no parenthesis, so that
  // either the closing one or a further key can be appended.
  for (int k = 1; k <= 30; ++k) thirty += "#" + std::to_string(k) + ",C,A ";
  TestParser parser;
  ASSERT_EQ(parser.Parse(thirty + ")"), Status::kOk);
  EXPECT_EQ(parser.settings().key_count, 30);
  // Key 30 lies at index 29, the last place the list has; the next line shows a key #31 being
  // refused instead of stored.
  EXPECT_EQ(parser.settings().keys[29].start, 30);
  EXPECT_EQ(parser.Parse(thirty + "#31,C,A)"), Status::kListTooMany);

  ASSERT_EQ(parser.Parse("M(#1,C,A #2,C,A #3,C,A)"), Status::kOk);
  EXPECT_TRUE(parser.settings().Given(Command::kMerg));
  EXPECT_FALSE(parser.settings().Given(Command::kSort));
  // The second list replaces the first one: the count is 1 and not 4, and key 0 starts at 9.
  ASSERT_EQ(parser.Parse("S(#1,C,A #2,C,A #3,C,A) S(9,2,C,D)"), Status::kOk);
  EXPECT_EQ(parser.settings().key_count, 1);
  EXPECT_EQ(parser.settings().keys[0].start, 9);
  // 10 and 19 are the member numbers of MERG and SORT, smaller first, although both commands fill
  // the same key list.
  EXPECT_EQ(parser.Parse("M(#1,C,A) S(#1,C,A)"), CombinationError(10, 19));
}

// The members of the combination check by their numbers, and the forbidden pairs as the
// language defines them (symmetric).
constexpr uint8_t ADDR = 2, BYPA = 4, INCL = 7, KEYO = 8, LIMI = 9, MERG = 10, OPEN = 11, OMIT = 12,
                  ORIG = 13, OUTF = 14, OUTR = 15, RLE = 17, RECO = 18, SORT = 19, TAG = 20;
// File types are numbered from 25 up, above every command member; Give relies on this to tell the
// two groups apart. The numbers 34 to 36 are not used.
constexpr uint8_t BT = 25, RUS = 26, CR = 27, CS = 28, DBI = 29, DB3 = 30, FIX = 31, FE = 32,
                  FUS = 33, MS = 37, PCB = 38, TXT = 39, TAB = 40, GP = 41, RV = 42, LUS = 43,
                  C2I = 44, CVS = 45, MI2 = 46, RIP = 47, MV = 48, LGP = 49, FTX = 50, CI = 51;
// The order matters beyond the loops: Give uses a type's place in this array as its index into
// file_type_given, so it must follow the values of FileType.
constexpr uint8_t kTypes[] = {BT,  RUS, CR, CS,  DBI, DB3, FIX, FE,  FUS, MS,  PCB, TXT,
                              TAB, GP,  RV, LUS, C2I, CVS, MI2, RIP, MV,  LGP, FTX, CI};
// Ascending, and parallel to the Command array in Give; a member added here needs an entry at the
// same place there.
constexpr uint8_t kCommandMembers[] = {ADDR, BYPA, INCL, KEYO, LIMI, MERG, OPEN, OMIT,
                                       ORIG, OUTF, OUTR, RLE,  RECO, SORT, TAG};

// The complement of a list within kTypes, for rules of the form "no file type but these":
// TypesExcept({FE}) gives the other 23 types.
std::vector<uint8_t> TypesExcept(std::initializer_list<uint8_t> allowed) {
  std::vector<uint8_t> out;
  for (uint8_t t : kTypes) {
    if (std::find(allowed.begin(), allowed.end(), t) == allowed.end()) out.push_back(t);
  }
  return out;
}

// Builds the expected result from the rules alone, without asking the parser, so the two can be
// compared.
std::set<std::pair<uint8_t, uint8_t>> ForbiddenPairs() {
  std::set<std::pair<uint8_t, uint8_t>> pairs;
  auto forbid = [&](uint8_t a, const std::vector<uint8_t>& others) {
    // The smaller number goes first, so a rule listed from both sides is one entry: ADDR with KEYO
    // and KEYO with ADDR both give {2, 8}. Lookups must use the same order.
    for (uint8_t b : others) pairs.insert({std::min(a, b), std::max(a, b)});
  };
  forbid(ADDR, {KEYO, MERG, OUTR, DBI, DB3, C2I, MI2, RIP, CI});
  forbid(BYPA,
         {MERG, BT, RUS, CR, CS, DBI, DB3, FUS, MS, RV, LUS, C2I, CVS, MI2, RIP, MV, LGP, CI});
  forbid(INCL, {MERG, OMIT});
  forbid(KEYO, {ADDR, MERG, OUTR, RUS, DBI, DB3, FUS, PCB, TAB, C2I, MI2, RIP, CI});
  forbid(LIMI, {MERG, CR});
  forbid(MERG, {ADDR, BYPA, INCL, KEYO, LIMI, OPEN, OMIT, ORIG, OUTF, SORT, TAG, BT, DBI, RIP});
  forbid(OPEN, {MERG});
  forbid(OMIT, {INCL, MERG});
  forbid(ORIG, {MERG});
  forbid(OUTF, {MERG, TAG});
  forbid(OUTF, TypesExcept({BT, FIX, FE}));
  forbid(OUTR, {ADDR, KEYO, DBI, DB3, FUS, PCB, TAB, LUS, C2I, CI});
  forbid(RLE, {ADDR, BYPA, KEYO, LIMI, MERG, OPEN, ORIG, OUTF, RECO});
  forbid(RLE, TypesExcept({MS}));
  forbid(RECO, TypesExcept({FE}));
  forbid(SORT, {MERG});
  forbid(TAG, {MERG, OUTF, BT, RIP});
  // Two different file types exclude each other; leaving out t itself keeps a type from being
  // paired with itself.
  for (uint8_t t : kTypes) forbid(t, TypesExcept({t}));
  // Has to follow the loop above, which inserts this pair. FIX and FE are the one couple of file
  // types allowed together.
  pairs.erase({FIX, FE});
  return pairs;
}

// Puts one member into the given set (file types by their flag).
void Give(SortSettings& s, uint8_t member) {
  // The member must be in one of the two arrays: for any other number find returns the end, and
  // the index would lie behind the last entry. FIX, 31, is entry 6 of kTypes and sets flag 6.
  if (member >= BT) {
    s.file_type_given[std::find(std::begin(kTypes), std::end(kTypes), member) -
                      std::begin(kTypes)] = true;
  } else if (member == RLE) {
    // Record level is a field of its own and not a command in the given set, so it needs a
    // separate branch.
    s.record_level = true;
  } else {
    // Parallel to kCommandMembers. The second kOutr only fills the place of RLE, which the branch
    // above has already taken, and keeps RECO, SORT and TAG aligned.
    const Command c[] = {Command::kAddr, Command::kBypa, Command::kIncl, Command::kKeyo,
                         Command::kLimi, Command::kMerg, Command::kOpen, Command::kOmit,
                         Command::kOrig, Command::kOutf, Command::kOutr, Command::kOutr,
                         Command::kReco, Command::kSort, Command::kTag};
    s.SetGiven(c[std::find(std::begin(kCommandMembers), std::end(kCommandMembers), member) -
                 std::begin(kCommandMembers)]);
  }
}

// Gives two members at a time directly in the settings and runs an empty text, so the combination
// check is tested without any argument parsing.
TEST(CombinationCheck, EveryPairOfMembers) {
  std::vector<uint8_t> members(std::begin(kCommandMembers), std::end(kCommandMembers));
  members.insert(members.end(), std::begin(kTypes), std::end(kTypes));
  const auto forbidden = ForbiddenPairs();
  // Every code that could name a pair. An allowed pair may still fail one of the later checks, so
  // it is tested for not having such a code instead of for kOk.
  std::set<SortStatus> pair_codes;
  for (uint8_t a : members) {
    for (uint8_t b : members) {
      if (a < b) pair_codes.insert(CombinationError(a, b));
    }
  }
  TestParser parser;
  int checked = 0;
  for (size_t i = 0; i < members.size(); ++i) {
    for (size_t j = i + 1; j < members.size(); ++j) {
      // The members ascend through both arrays, so i < j means a < b, the order in which the
      // forbidden pairs are stored.
      const uint8_t a = members[i], b = members[j];
      SortSettings& s = parser.Begin("");
      // Removes the default TXT flag, which would otherwise be a third member in each run.
      s.file_type_given.fill(false);
      Give(s, a);
      Give(s, b);
      const SortStatus status = parser.Run();
      if (forbidden.count({a, b}) != 0) {
        EXPECT_EQ(status, CombinationError(a, b)) << int{a} << " with " << int{b};
      } else {
        EXPECT_EQ(pair_codes.count(status), 0u)
            << int{a} << " with " << int{b} << " is allowed, got " << status;
      }
      ++checked;
    }
  }
  // 15 commands and 24 file types make 39 members and 741 pairs; the count shows that no pair was
  // skipped.
  EXPECT_EQ(checked, 39 * 38 / 2);
}

// Each row holds several forbidden pairs or gives its members out of order. CR, LIMI, RUS and BYPA
// break four rules: (4,26), (4,27), (9,27) and (26,27); the lowest, BYPA with RUS, is reported.
TEST(CombinationCheck, TheFirstForbiddenPairInNumberOrderIsReported) {
  const struct {
    std::vector<uint8_t> members;
    SortStatus status;
  } cases[] = {
      {{OMIT, INCL, MERG}, CombinationError(INCL, MERG)},
      {{OUTR, MERG, ADDR}, CombinationError(ADDR, MERG)},
      {{TXT, TAG, OUTF}, CombinationError(OUTF, TAG)},
      {{CR, LIMI, RUS, BYPA}, CombinationError(BYPA, RUS)},
      {{CI, RLE, RECO}, CombinationError(RLE, RECO)},
      {{GP, FTX, MS}, CombinationError(MS, GP)},
      {{FIX, FE, RECO}, CombinationError(RECO, FIX)},
  };
  TestParser parser;
  for (const auto& c : cases) {
    SortSettings& s = parser.Begin("");
    // With the default TXT flag left on, the row of GP, FTX and MS would report MS with TXT
    // (37,39) ahead of MS with GP (37,41).
    s.file_type_given.fill(false);
    for (uint8_t m : c.members) Give(s, m);
    EXPECT_EQ(parser.Run(), c.status) << c.status;
  }
}

// FILE and RECO clear only the TXT flag, and any other type stays on for the rest of the text. So
// OUTF(CR) alone meets the default TXT, a RECO before it removes that conflict, and FILE(CR)
// FILE(TXT) ends with both types given. After FILE(FIX,80), the 0 of FILE(FE,0) is read as FIX's
// record length.
TEST(CombinationCheck, FileTypeFlagsAccumulateOverTheText) {
  const struct {
    std::string text;
    SortStatus status;
  } cases[] = {
      {"OUTF(CR)", CombinationError(OUTF, TXT)},
      {"RECO(80) OUTF(CR)", Status::kOk},
      {"RECO(80) FILE(TXT)", CombinationError(RECO, TXT)},
      {"FILE(CR) FILE(TXT)", CombinationError(CR, TXT)},
      {"FILE(TXT) FILE(PCB)", Status::kOk},  // FILE clears the default TXT flag
      {"FILE(PCB) FILE(PCB)", Status::kOk},
      {"FILE(FE) RECO(80)", Status::kOk},
      {"FILE(FIX,80) RECO(80)", CombinationError(RECO, FIX)},
      {"FILE(FIX,80) FILE(FE,0)", Status::kFeWithoutReco},  // FIX and FE stand together
      {"FILE(FIX,80) FILE(TXT)", ArgumentError(FIX)},       // FIX's arguments are read again
      {"FILE(MS) RECO(80)", CombinationError(RECO, MS)},
      {"FILE(BT) M(#1,C,A)", CombinationError(MERG, BT)},
      {"TAG FILE(RIP)", CombinationError(TAG, RIP)},
      {"BYPA FILE(DB3)", CombinationError(BYPA, DB3)},
  };
  TestParser parser;
  for (const auto& c : cases) {
    EXPECT_EQ(parser.Parse(c.text), c.status) << c.text;
  }
}

TEST(ClosingSteps, ChecksAndDerivedSettings) {
  TestParser parser;
  // 50 is the longest key PCB accepts. The next two lines go past it with 51, placed in the second
  // key to show that the first is not the only one checked, and with Z. The field reference #2
  // passes.
  EXPECT_EQ(parser.Parse("FILE(PCB) S(1,50,C,A #2,C,A)"), Status::kOk);
  EXPECT_EQ(parser.Parse("FILE(PCB) S(1,50,C,A 1,51,C,A)"), Status::kPcbKeyTooLong);
  EXPECT_EQ(parser.Parse("FILE(PCB) S(1,Z,C,A)"), Status::kPcbKeyTooLong);
  EXPECT_EQ(parser.Parse("S(1,50,C,A 1,51,C,A)"), Status::kOk) << "the limit is PCB's";
  EXPECT_EQ(parser.Parse("S(1,4,ALT,A)"), Status::kAltSeqMissing);
  EXPECT_EQ(parser.Parse("S(1,4,CB,A)"), Status::kAltSeqMissing);
  EXPECT_EQ(parser.Parse("TAG S(#1,C,A)"), Status::kTagFieldReference);
  // TAG stands behind the list here and before it in the line above; the result is the same
  // because the check waits for the end of the text.
  EXPECT_EQ(parser.Parse("S(1,Z,C,A) TAG(50)"), Status::kTagFieldReference);
  // A length of 0 makes the key a field reference, which a tag cannot carry.
  EXPECT_EQ(parser.Parse("TAG S(5,0,C,A)"), Status::kTagFieldReference);
  EXPECT_EQ(parser.Parse("TAG S(5,3,C,A)"), Status::kOk);

  // BYPA without arguments only notes that the header follows the record length; the closing steps
  // turn that into 80 bytes.
  ASSERT_EQ(parser.Parse("RECO(80) BYPA"), Status::kOk);
  EXPECT_EQ(parser.settings().header_length, 80u) << "the header is one record long";
  EXPECT_EQ(parser.settings().file_type, FileType::kFix);
  // RECO with FIX is a forbidden pair, yet this text passes: the FIX flag is derived from RECO
  // only after the combination check has run.
  EXPECT_TRUE(parser.settings().TypeGiven(FileType::kFix));
  EXPECT_FALSE(parser.settings().TypeGiven(FileType::kTxt));

  // No BYPA here: both header flags are on all the same, but the record length of 120 is not taken
  // over as a header length.
  ASSERT_EQ(parser.Parse("RECO(120) OUTF(CR)"), Status::kOk);
  EXPECT_EQ(parser.settings().header_length, 0u);
  EXPECT_TRUE(parser.settings().header_retained);
  EXPECT_TRUE(parser.settings().header_skip);

  // The record-level entry: SORT with OUTR is refused, and MS is its only record format.
  SortSettings& s = parser.Begin("FILE(MS) S(1,5,C,A)");
  s.record_level = true;
  // Set by hand between Begin and Run, so no OUTR arguments have to be parsed; Run must keep what
  // was set before it.
  s.SetGiven(Command::kOutr);
  EXPECT_EQ(parser.Run(), Status::kRecordLevelSortOutrec);
  // The same call without OUTR passes, so the refusal above was due to OUTR and not to the record
  // level itself.
  parser.Begin("FILE(MS) S(1,5,C,A)").record_level = true;
  EXPECT_EQ(parser.Run(), Status::kOk);
  // Without FILE the default TXT flag stays on and collides with the record level.
  parser.Begin("S(1,5,C,A)").record_level = true;
  EXPECT_EQ(parser.Run(), CombinationError(RLE, TXT));

  // A merge is refused when either kind of address is asked for; the last line of the test shows
  // the same text passing when neither is.
  parser.Begin("M(#1,C,A)").need_rrn = true;
  EXPECT_EQ(parser.Run(), Status::kMergeNeedsAddresses);
  parser.Begin("M(#1,C,A)").need_rba = true;
  EXPECT_EQ(parser.Run(), Status::kMergeNeedsAddresses);
  EXPECT_EQ(parser.Parse("M(#1,C,A)"), Status::kOk);
}

// The closing steps run in their order: the first one that fails decides the status.
TEST(ClosingSteps, OrderOfTheChecks) {
  // Every text breaks two checks at once, so the status tells which ran first. In the first row
  // OUTF excludes PCB and the key of 60 is also over PCB's limit of 50; the pair is reported.
  const struct {
    std::string text;
    SortStatus status;
  } cases[] = {
      {"OUTF(CR) FILE(PCB) S(1,60,C,A)", CombinationError(OUTF, PCB)},  // 1 before 2
      {"FILE(PCB) S(1,60,ALT,A)", Status::kPcbKeyTooLong},              // 2 before 3
      {"FILE(FE) S(1,4,ALT,A)", Status::kAltSeqMissing},                // 3 before 9
      {"FILE(FE) TAG S(#1,C,A)", Status::kFeWithoutReco},               // 9 before 15
  };
  TestParser parser;
  for (const auto& c : cases) {
    EXPECT_EQ(parser.Parse(c.text), c.status) << c.text;
  }
}

// A whole call with a malformed text: its status, count 0, no phase message, and no file
// created or changed.
TEST(ParseInACall, MalformedTextsTouchNoFile) {
  testing_support::TempDir dir;
  dir.Write("in", "b\r\na\r\n");
  // Taken once the input exists, so an output or work file left by any of the calls would show as
  // a difference.
  const std::string listing = dir.Listing();
  // The rows fail at different stages: the word lookup, a key list, an argument, the combination
  // check and the later closing steps.
  const struct {
    std::string text;
    SortStatus status;
  } cases[] = {
      {"XSORT", Status::kUnknownCommand},
      {"VERB S(#0,C,A)", Status::kListPosition},
      {"S(#1,C,A) FILE(FE)", Status::kFeWithoutReco},
      {"OUTF(CR)", CombinationError(14, 39)},
      {"WORK(tmp) DEL 32", ArgumentError(5)},
      {"TAG S(#1,C,A)", Status::kTagFieldReference},
      {"USER(X) S(1,4,ALT,A)", Status::kAltSeqMissing},
  };
  for (const auto& c : cases) {
    auto console = std::make_unique<platform::MemoryConsole>();
    // The raw pointer is taken before the console is moved into the machine, since the unique_ptr
    // is empty afterwards; it is read only while the machine is still in scope.
    platform::MemoryConsole* screen = console.get();
    platform::Machine machine(platform::MachineConfig{}, std::move(console));
    // 77 is a value the call has to overwrite: a count left untouched would fail the check for 0.
    // The status starts as success, which no row expects.
    uint16_t count = 77, status = 0;
    SortCall(SortRequest{"in", "out", c.text, &count, &status}, machine);
    EXPECT_EQ(status, c.status) << c.text;
    EXPECT_EQ(count, 0) << c.text;
    EXPECT_EQ(screen->output.find("CHKNAME"), std::string::npos) << c.text;
    EXPECT_EQ(dir.Listing(), listing) << c.text;
    EXPECT_EQ(dir.Read("in"), "b\r\na\r\n") << c.text;
  }
}

}  // namespace
}  // namespace engine
