// The job settings: record limits, open mode, output-file kind, tag count, user character,
// work directory, the progress display and terminate key read with the cursor of the moment,
// and the collating table loaded from its file.
#include <gtest/gtest.h>

#include <string>

#include "engine/command/test_parser.h"
#include "tests/support/temp_dir.h"

namespace engine {
namespace {

using testing_support::TempDir;

// One parser runs the whole table, so the zeros also demand that nothing is carried over from an
// earlier parse: OPEN(255) must show a record limit of 0 although a case before it set 7.
TEST(JobSettings, NumbersKindsAndTagCount) {
  const struct {
    std::string text;
    SortStatus status;
    // Zero stands for "command not given" in both columns. 4000000000 does not fit the signed
    // number the handler reads; it passes through as the 32-bit pattern of -294967296 and comes
    // back unchanged in the unsigned field.
    uint32_t limit, first;
    // The handler reads 16 bits and refuses anything above 255, so 256 is an error and is not cut
    // down to 0.
    uint8_t open_mode;
    // A TAG without a list means 1000. The handler stores that before it looks for a parenthesis,
    // so the second TAG in "TAG(500) TAG" puts 500 back to 1000.
    uint16_t tag_count;
  } cases[] = {
      {"LIMI(10)", 0, 10, 0, 0, 0},
      {"LAST(10)", 0, 10, 0, 0, 0},
      {"L(4000000000)", 0, 4000000000u, 0, 0, 0},
      {"LIMI 10", ArgumentError(9), 0, 0, 0, 0},
      {"LAST(x)", ArgumentError(9), 0, 0, 0, 0},
      {"ORIG(5) LIMI(7)", 0, 7, 5, 0, 0},
      {"ORIG(", ArgumentError(13), 0, 0, 0, 0},
      {"ORIG(5x)", ArgumentError(13), 0, 0, 0, 0},
      {"OPEN(255)", 0, 0, 0, 255, 0},
      {"OPEN(66)", 0, 0, 0, 66, 0},
      {"OPEN(256)", ArgumentError(11), 0, 0, 0, 0},
      {"OPEN", ArgumentError(11), 0, 0, 0, 0},
      {"TAG", 0, 0, 0, 0, 1000},
      {"TAG(500)", 0, 0, 0, 0, 500},
      {"TAG(500) TAG", 0, 0, 0, 0, 1000},
      {"TAG S(1,5,C,A)", 0, 0, 0, 0, 1000},
      {"TAG(x)", ArgumentError(20), 0, 0, 0, 0},
      {"TAG(", ArgumentError(20), 0, 0, 0, 0},
  };
  TestParser parser;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(parser.Parse(c.text), c.status);
    // A refused command may already have written part of its settings: TAG(x) leaves 1000 behind.
    // The value columns of the error rows are therefore only fillers.
    if (c.status != Status::kOk) continue;
    const SortSettings& s = parser.settings();
    EXPECT_EQ(s.record_limit, c.limit);
    // The flag is derived from the value, so a row with LIMI(0) would fail here. LAST and the
    // short form L must set the flag of LIMI too.
    EXPECT_EQ(s.Given(Command::kLimi), c.limit != 0);
    EXPECT_EQ(s.first_record, c.first);
    EXPECT_EQ(s.Given(Command::kOrig), c.first != 0);
    EXPECT_EQ(s.open_mode, c.open_mode);
    EXPECT_EQ(s.tag_count, c.tag_count);
    EXPECT_EQ(s.Given(Command::kTag), c.tag_count != 0);
  }
}

TEST(JobSettings, OutputFileKind) {
  TestParser parser;
  ASSERT_EQ(parser.Parse("RECO(80) OUTF(CR)"), Status::kOk);
  EXPECT_TRUE(parser.settings().Given(Command::kOutf));
  EXPECT_TRUE(parser.settings().outf_kind_cr);
  // The kind is the index of the word in its keyword table, 0 for CR. Since 0 says little by
  // itself, the flag checked above is what shows that CR was taken.
  EXPECT_EQ(parser.settings().output_file_kind, 0);
  // An unknown word, a missing parenthesis and a missing word all end in the one error of the
  // command.
  EXPECT_EQ(parser.Parse("RECO(80) OUTF(XX)"), ArgumentError(14));
  EXPECT_EQ(parser.Parse("RECO(80) OUTF CR"), ArgumentError(14));
  EXPECT_EQ(parser.Parse("RECO(80) OUTF("), ArgumentError(14));
}

// Only the first character of the token is kept, in the case it was typed: xyz gives a small x.
// The empty quoted text has no first character and must be refused before one is looked at.
TEST(JobSettings, UserCharacter) {
  const struct {
    std::string text;
    SortStatus status;
    char user;
  } cases[] = {
      {"USER(B)", 0, 'B'},
      {"USER(xyz)", 0, 'x'},
      {"USER( 7 )", 0, '7'},
      {"USER B", ArgumentError(21), 0},
      {"USER(", ArgumentError(21), 0},
      {"USER(\"\")", ArgumentError(21), 0},
      // Characters that would let a work-file name reach other files or directories.
      {"USER(*)", ArgumentError(21), 0},
      {"USER(?)", ArgumentError(21), 0},
      {"USER(/)", ArgumentError(21), 0},
      {"USER(\\)", ArgumentError(21), 0},
      {"USER(\x01)", ArgumentError(21), 0},
  };
  TestParser parser;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(parser.Parse(c.text), c.status);
    if (c.status == Status::kOk) {
      EXPECT_EQ(parser.settings().user_char, c.user);
    }
  }
}

TEST(JobSettings, WorkDirectory) {
  // 62 characters and the added separator make 63, the longest directory that fits. With its own
  // backslash the name is 63 already and gets nothing more.
  const std::string d62(62, 'd');
  const struct {
    std::string text;
    SortStatus status;
    std::string dir;
  } cases[] = {
      {"WORK(C:\\TMP)", 0, "C:\\TMP\\"},
      {"WORK(C:\\TMP\\)", 0, "C:\\TMP\\"},
      {"WORK(D)", 0, "D:"},
      {"WORK(C:)", 0, "C:"},
      {"WORK( TMP ) VERB", 0, "TMP\\"},
      {"WORK(tmp/x) EQUA", 0, "tmp/x\\"},
      {"WORK(\"a b\") EQUA", 0, "a b\\"},
      {"WORK(" + d62 + ")", 0, d62 + "\\"},
      {"WORK(" + d62 + "\\)", 0, d62 + "\\"},
      {"WORK(" + d62 + "d)", ArgumentError(22), ""},  // 63 and the separator do not fit
      {"WORK", ArgumentError(22), ""},
      {"WORK TMP", ArgumentError(22), ""},
      {"WORK(", ArgumentError(22), ""},
      {"WORK()", ArgumentError(22), ""},
      {"WORK(1)", 0, "1\\"},  // only a letter names a drive
      {"WORK(.)", 0, ".\\"},
      {"WORK(1:)", ArgumentError(22), ""},
      {"WORK(1:\\TMP)", ArgumentError(22), ""},
      {"WORK(*:)", ArgumentError(22), ""},
      {"WORK(z)", 0, "z:"},
      {"WORK(1TMP)", 0, "1TMP\\"},
  };
  TestParser parser;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(parser.Parse(c.text), c.status);
    if (c.status != Status::kOk) continue;
    const SortSettings& s = parser.settings();
    EXPECT_EQ(std::string(s.work_dir.data(), s.work_dir_length), c.dir);
    // At the full length of 63 this reads the last byte of the field, which must stay free for the
    // zero.
    EXPECT_EQ(s.work_dir[s.work_dir_length], '\0');
    EXPECT_TRUE(s.Given(Command::kWork));
  }
}

TEST(ConsoleSettings, VerbReadsTheCursorWhenItIsParsed) {
  TestParser parser;
  parser.console().SetCursor(5, 7);
  ASSERT_EQ(parser.Parse("VERB"), Status::kOk);
  // The reference is bound once and read again after later parses, so it relies on the parser
  // keeping its settings record in the same place.
  const SortSettings& s = parser.settings();
  EXPECT_TRUE(s.Given(Command::kVerb));
  EXPECT_EQ(s.message_row, 5);
  EXPECT_EQ(s.message_col, 7);
  EXPECT_EQ(s.saved_row, 5);
  EXPECT_EQ(s.saved_col, 7);

  // The cursor moves between the parses so that a position kept from the first VERB would show.
  parser.console().SetCursor(9, 3);
  ASSERT_EQ(parser.Parse("VERBOSE(1,2)"), Status::kOk);
  EXPECT_EQ(s.message_row, 1);
  EXPECT_EQ(s.message_col, 2);
  EXPECT_EQ(s.saved_row, 9) << "the cursor still goes back where VERB was read";
  EXPECT_EQ(s.saved_col, 3);
  // 257 is 256 + 1, so the cast to 8 bits leaves row 1.
  ASSERT_EQ(parser.Parse("VERB(257,0)"), Status::kOk);
  EXPECT_EQ(s.message_row, 1) << "the low 8 bits";
  EXPECT_TRUE(parser.console().output.empty()) << "parsing writes nothing";

  // The handler stops after the second number and does not ask for a closing parenthesis; a blank
  // parts the numbers as well as a comma.
  EXPECT_EQ(parser.Parse("VERB(3 4"), Status::kOk);
  for (const char* bad : {"VERB(1)", "VERB(1,x)", "VERB(", "VERB(,)"}) {
    EXPECT_EQ(parser.Parse(bad), ArgumentError(24)) << bad;
  }
}

TEST(ConsoleSettings, TerminateKeyConfirmationAndPrompt) {
  const struct {
    std::string text;
    SortStatus status;
    // A second number is read only when the key is 0: TERM(0,59) stores 59 as the extended code,
    // while TERM(13,N) goes straight to the answer. TERM(0) fails because that number is missing.
    uint8_t key, ext;
    bool confirm;
    uint8_t prompt_row, prompt_col;
  } cases[] = {
      {"TERM", 0, 27, 0, false, 0, 0},
      {"TERM EQUA", 0, 27, 0, false, 0, 0},
      {"TERM(0,59)", 0, 0, 59, false, 0, 0},
      {"TERM(13)", 0, 13, 0, false, 0, 0},
      {"TERM(13,N)", 0, 13, 0, false, 0, 0},
      {"TERM(27,Y)", 0, 27, 0, true, 4, 6},  // the prompt goes where the cursor was
      {"TERM(27,Y,24,0)", 0, 27, 0, true, 24, 0},
      {"TERM(0,68,YES,1,2)", 0, 0, 68, true, 1, 2},
      {"TERM(", ArgumentError(54), 0, 0, false, 0, 0},
      {"TERM(x)", ArgumentError(54), 0, 0, false, 0, 0},
      {"TERM(0)", ArgumentError(54), 0, 0, false, 0, 0},
      {"TERM(27,X)", ArgumentError(54), 0, 0, false, 0, 0},
      {"TERM(27", ArgumentError(54), 0, 0, false, 0, 0},
      {"TERM(27,Y,24)", ArgumentError(54), 0, 0, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case needs a console of its own, because the check below wants the break not yet
    // ignored.
    TestParser parser;
    parser.console().SetCursor(4, 6);
    EXPECT_FALSE(parser.console().break_ignored);
    ASSERT_EQ(parser.Parse(c.text), c.status);
    // This stands before the status test because the handler has the break ignored before it reads
    // any argument, so refused cases such as TERM(x) count too.
    EXPECT_TRUE(parser.console().break_ignored) << "the break is ignored from TERM on";
    if (c.status != Status::kOk) continue;
    const SortSettings& s = parser.settings();
    EXPECT_TRUE(s.Given(Command::kTerm));
    EXPECT_EQ(s.terminate_key, c.key);
    EXPECT_EQ(s.terminate_ext, c.ext);
    EXPECT_EQ(s.confirm, c.confirm);
    EXPECT_EQ(s.prompt_row, c.prompt_row);
    EXPECT_EQ(s.prompt_col, c.prompt_col);
    // The cursor is saved only when the answer is yes. A row and column given for the prompt do
    // not change it: with 24,0 the saved position is still 4,6.
    if (c.confirm) {
      EXPECT_EQ(s.saved_row, 4);
      EXPECT_EQ(s.saved_col, 6);
    }
  }
  TestParser parser;
  ASSERT_EQ(parser.Parse("EQUA"), Status::kOk);
  EXPECT_FALSE(parser.console().break_ignored) << "only TERM replaces the break handler";
}

TEST(AlternateSequence, TableLoadedFromItsFile) {
  TempDir dir;
  std::string table(265, '\0');
  table[0] = '\xac';
  // The 256 weights start at byte 9 and end at byte 264, the last of the 265. They run backwards,
  // so a table that leaves the byte values as they are could not pass.
  for (int v = 0; v < 256; ++v) table[9 + v] = static_cast<char>(255 - v);
  dir.Write("alt.tab", table);
  // Only the first 265 bytes are read, so a longer file is accepted; one of 264 bytes comes up
  // short and is refused.
  dir.Write("long.tab", table + "more bytes");
  dir.Write("short.tab", table.substr(0, 264));
  std::string unmarked = table;
  // Only the first byte differs from the good table, so the refusal can come from nothing but the
  // mark.
  unmarked[0] = '\xab';
  dir.Write("unmarked.tab", unmarked);
  const std::string listing = dir.Listing();

  const struct {
    std::string text;
    SortStatus status;
  } cases[] = {
      {"ALTS(alt.tab) S(1,4,ALT,A)", Status::kOk},
      {"S(1,4,CB,A) AL(\"alt.tab\")", Status::kOk},
      {"ALTS(long.tab)", Status::kOk},
      {"ALTS(short.tab)", ArgumentError(3)},
      {"ALTS(unmarked.tab)", ArgumentError(3)},
      {"ALTS(missing.tab)", ArgumentError(3)},
      {"ALTS alt.tab", ArgumentError(3)},
      {"ALTS(", ArgumentError(3)},
      {"ALTS(\"\")", ArgumentError(3)},
  };
  TestParser parser;
  // The count is taken before the first parse and compared after each case, so a handle left open
  // by a refused table shows as well.
  const int handles = parser.machine().dos().OpenHandleCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(parser.Parse(c.text), c.status);
    EXPECT_EQ(parser.machine().dos().OpenHandleCount(), handles) << "the file is closed";
    // This holds for refused cases too: the dispatch records the command before its handler runs.
    EXPECT_TRUE(parser.settings().Given(Command::kAlts));
    if (c.status != Status::kOk) continue;
    // By the reversed table, value 0 weighs 255 and value 200 weighs 255 - 200 = 55.
    EXPECT_EQ(parser.settings().AltWeight(0), 255);
    EXPECT_EQ(parser.settings().AltWeight(200), 55);
  }
  EXPECT_EQ(dir.Listing(), listing) << "ALTS only reads its table";
}

}  // namespace
}  // namespace engine
