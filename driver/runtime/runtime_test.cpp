// The run time's printing, line input and field input.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "driver/runtime/files.h"
#include "driver/runtime/line_input.h"
#include "driver/runtime/printer.h"
#include "driver/runtime/run_error.h"
#include "driver/runtime/text_input.h"
#include "platform/machine.h"
#include "tests/support/temp_dir.h"

namespace driver {
namespace {

using testing_support::TempDir;

// A printer into a string, with its own column count.
class StringPrinter : public Printer {
 public:
  int Column() override { return column_; }
  std::string text;

 protected:
  void Put(char c) override {
    text.push_back(c);
    // A CR leaves the column alone and an LF resets it, the same count that TextOutputFile keeps.
    column_ = c == '\n' ? 1 : (c == '\r' ? column_ : column_ + 1);
  }

 private:
  int column_ = 1;
};

TEST(FormatNumberTest, SignPositionDigitsAndTrailingBlank) {
  struct Case {
    int64_t value;
    const char* text;
  } cases[] = {
      {0, " 0 "}, {1234, " 1234 "}, {-25536, "-25536 "}, {10019, " 10019 "}, {70000, " 70000 "}};
  for (const Case& c : cases) EXPECT_EQ(FormatNumber(c.value), c.text) << c.value;
}

TEST(PrinterTest, ResultLineNumberStartsInColumn29) {
  StringPrinter p;
  p.Print("NUMBER OF RECORDS = ");
  p.NextZone();
  p.PrintNumber(1234);
  // The label is 20 characters long, so the zone separator adds 8 blanks to reach column 29. The
  // ten blanks expected here are the label's own last one, those 8 and the number's sign position,
  // which puts the first digit in column 30.
  EXPECT_EQ(p.text, "NUMBER OF RECORDS =" + std::string(10, ' ') + "1234 ");
}

TEST(PrinterTest, ZoneSeparatorStartsANewLineWhenTheLastZoneIsTooShort) {
  StringPrinter p;
  // The separator needs 10 blanks plus a full zone of 14, but only 20 columns remain from column
  // 61.
  p.Print(std::string(60, 'x'));  // next zone at 71 leaves only 10 columns
  p.NextZone();
  EXPECT_EQ(p.text, std::string(60, 'x') + "\r\n");
  StringPrinter q;
  // From column 51 there are 30 columns left and 6 + 14 are needed, so the line continues.
  q.Print(std::string(50, 'x'));  // next zone at 57: 24 columns are left
  q.NextZone();
  EXPECT_EQ(q.text, std::string(50, 'x') + std::string(6, ' '));
}

TEST(PrinterTest, ColumnPositioning) {
  StringPrinter p;
  p.MoveToColumn(30);
  EXPECT_EQ(p.text, std::string(29, ' '));
  StringPrinter exact;
  // The next character already goes to column 65, so positioning adds nothing.
  exact.Print(std::string(64, 'n'));
  exact.MoveToColumn(65);
  exact.Print("12");
  EXPECT_EQ(exact.text, std::string(64, 'n') + "12");
  StringPrinter past;
  past.Print(std::string(65, 'n'));
  past.MoveToColumn(65);
  past.Print("12");
  EXPECT_EQ(past.text, std::string(65, 'n') + "\r\n" + std::string(64, ' ') + "12");
}

TEST(LineInputTest, ReplyRules) {
  struct Case {
    const char* line;
    bool ok;
    const char* value;
  } cases[] = {
      {"y", true, "y"},         {"  \tY  ", true, "Y"}, {"\" y \"", true, " y "},
      {"", true, ""},           {"yes", true, "yes"},   {"y,n", false, ""},
      {"\"y,n\"", true, "y,n"}, {"\"y\",n", false, ""},
  };
  for (const Case& c : cases) {
    std::string value;
    EXPECT_EQ(ParseInputLine(c.line, &value), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.line;
    }
  }
}

TEST(LineInputTest, CommaAsksAgainAndEndOfInputGivesAnEmptyReply) {
  platform::MemoryConsole console;
  console.QueueLine("y,n");
  console.QueueLine(" y ");
  EXPECT_EQ(InputLine(console, "Go? "), "y");
  // The console echoes each typed line as entered, so the blanks around the second reply show in
  // the output although the returned value has none.
  EXPECT_NE(console.output.find("Go? y,n\r\nRedo from start\r\nGo?  y \r\n"), std::string::npos)
      << console.output;
  // The refused line is the last one queued, so the repeated prompt meets the end of input and the
  // reply is empty.
  console.QueueLine("a,b");
  EXPECT_EQ(InputLine(console, "Go? "), "");
}

class FileTest : public ::testing::Test {
 protected:
  FileTest() : machine_(platform::MachineConfig{}, std::make_unique<platform::MemoryConsole>()) {}
  TempDir dir_;
  platform::Machine machine_;
};

TEST_F(FileTest, FieldsWithQuotesStrayBytesAndCtrlZ) {
  // The NUL is appended as a single character because a string literal holding it would be cut off
  // there when converted to a string.
  dir_.Write("in.txt", std::string("  alt.a ,G,12\r\n\"x,y\" junk,A\r\n") + "b\nc" + '\0' +
                           "d,\r\nlast" + '\x1a' + "ignored");
  TextInputFile in(machine_.dos(), "IN.TXT");
  // Only leading blanks are skipped; the one before the comma belongs to the field.
  EXPECT_EQ(in.ReadField(), "alt.a ");
  EXPECT_EQ(in.ReadField(), "G");
  EXPECT_EQ(in.ReadField(), "12");
  // The text between the closing quote and the comma is discarded.
  EXPECT_EQ(in.ReadField(), "x,y");
  EXPECT_EQ(in.ReadField(), "A");
  EXPECT_EQ(in.ReadField(), "bcd");  // a stray LF and a NUL are dropped
  EXPECT_EQ(in.ReadField(), "");     // the empty field behind the comma
  EXPECT_FALSE(in.AtEnd());
  EXPECT_EQ(in.ReadField(), "last");
  EXPECT_TRUE(in.AtEnd());
  // "last" ended at Ctrl-Z with no comma behind it, so no empty field is owed and another read
  // fails.
  EXPECT_THROW(in.ReadField(), RunError);
}

// The field rules byte by byte, as a reference for the reader: a stray LF (not after a CR) and
// a NUL are dropped wherever they stand, Ctrl-Z ends the file. Returns the fields that can be
// read before a read that would start at the end, and in *at_end for each of them and for
// that last read whether the file is at its end before it.
std::vector<std::string> ReferenceFields(const std::string& bytes, std::vector<bool>* at_end) {
  size_t at = 0;
  bool after_comma = false;
  auto peek = [&]() -> int {
    while (at < bytes.size()) {
      const char c = bytes[at];
      if (c == '\0' || (c == '\n' && (at == 0 || bytes[at - 1] != '\r'))) {
        ++at;
        continue;
      }
      return c == '\x1a' ? -1 : static_cast<unsigned char>(c);
    }
    return -1;
  };
  std::vector<std::string> fields;
  for (;;) {
    at_end->push_back(peek() < 0);
    while (peek() == ' ') ++at;
    int c = peek();
    if (c < 0) {
      if (!after_comma) return fields;
      after_comma = false;
      fields.emplace_back();
      continue;
    }
    std::string value;
    if (c == '"') {
      ++at;
      while (at < bytes.size() && bytes[at] != '"' && bytes[at] != '\x1a') {
        if (bytes[at] != '\0') value.push_back(bytes[at]);
        ++at;
      }
      if (at < bytes.size() && bytes[at] == '"') ++at;
      while ((c = peek()) >= 0 && c != ',' && c != '\r') ++at;
    } else {
      while ((c = peek()) >= 0 && c != ',' && c != '\r') {
        value.push_back(static_cast<char>(c));
        ++at;
      }
    }
    after_comma = c == ',';
    if (c == ',') {
      ++at;
    } else if (c == '\r') {
      ++at;
      if (at < bytes.size() && bytes[at] == '\n') ++at;
    }
    fields.push_back(value);
  }
}

// Random lists made of the bytes the rules treat apart, between runs of plain bytes, read field
// by field into one string (as the report rewrite does) until a read past the end.
TEST_F(FileTest, FieldsOfRandomListsFollowTheRules) {
  const char special[] = {' ', ',', '"', '\r', '\n', '\0', '\x1a'};
  std::mt19937 random(14);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    const int length = static_cast<int>(random() % 48);
    for (int i = 0; i < length; ++i) {
      const unsigned pick = random() % 16;
      bytes.push_back(pick < 7 ? special[pick] : static_cast<char>('a' + pick));
    }
    std::vector<bool> at_end;
    const std::vector<std::string> expected = ReferenceFields(bytes, &at_end);
    dir_.Write("list.txt", bytes);
    TextInputFile in(machine_.dos(), "list.txt");
    std::string field = "left from before";
    for (size_t i = 0; i < expected.size(); ++i) {
      if (random() % 2 == 0) {
        EXPECT_EQ(in.AtEnd(), at_end[i]) << testing::PrintToString(bytes) << " field " << i;
      }
      in.ReadField(&field);
      ASSERT_EQ(field, expected[i]) << testing::PrintToString(bytes) << " field " << i;
    }
    EXPECT_EQ(in.AtEnd(), at_end.back()) << testing::PrintToString(bytes);
    EXPECT_THROW(in.ReadField(&field), RunError) << testing::PrintToString(bytes);
  }
}

// Lines taken whole give the fields, and leave the file where, reading field by field, the
// rules do: random lists of lines of one to four fields, some with a byte the rules treat
// apart, long enough for lines across the end of a block, read by turns in both ways.
TEST_F(FileTest, PlainLinesTakenWholeGiveTheFieldsOfTheRules) {
  const char special[] = {' ', '"', '\n', '\0', '\r', ','};
  std::mt19937 random(33);
  for (int round = 0; round < 40; ++round) {
    std::string bytes;
    const size_t size = round % 4 == 0 ? 140000 : 1 + random() % 300;
    while (bytes.size() < size) {
      const int fields = 1 + static_cast<int>(random() % 4);
      for (int f = 0; f < fields; ++f) {
        if (f > 0) bytes += ',';
        const unsigned length = random() % 12;
        for (unsigned i = 0; i < length; ++i) {
          const unsigned pick = random() % 60;
          bytes += pick < 6 ? special[pick] : static_cast<char>('a' + pick % 26);
        }
      }
      bytes += random() % 25 == 0 ? "\n" : "\r\n";
    }
    if (round % 3 == 0) bytes += std::string("x,y") + '\x1a' + "z\r\n";
    std::vector<bool> at_end;
    const std::vector<std::string> expected = ReferenceFields(bytes, &at_end);
    dir_.Write("list.txt", bytes);
    TextInputFile in(machine_.dos(), "list.txt");
    std::string field;
    std::string_view whole[3];
    size_t taken = 0;
    for (size_t i = 0; i < expected.size();) {
      ASSERT_EQ(in.AtEnd(), at_end[i]) << "round " << round << ", field " << i;
      const int count = 1 + static_cast<int>(random() % 3);
      if (in.TakePlainLine(whole, count)) {
        ASSERT_LE(i + count, expected.size()) << "round " << round << ", field " << i;
        for (int k = 0; k < count; ++k) {
          ASSERT_EQ(whole[k], expected[i + k]) << "round " << round << ", field " << i + k;
        }
        i += count;
        ++taken;
        continue;
      }
      in.ReadField(&field);
      ASSERT_EQ(field, expected[i]) << "round " << round << ", field " << i;
      ++i;
    }
    EXPECT_TRUE(in.AtEnd()) << "round " << round;
    EXPECT_THROW(in.ReadField(&field), RunError) << "round " << round;
    if (size > 100) {
      EXPECT_GT(taken, 0u) << "round " << round;
    }
  }
}

// The same rules where the file is read in several blocks: long random lists, and every byte
// the rules treat apart standing at each place around the end of the first block (a CR LF, a
// quoted field, a NUL or a stray LF split between two reads).
TEST_F(FileTest, FieldsAcrossTheBlocksOfALongList) {
  constexpr size_t kBlock = 65536;
  std::vector<std::string> lists;
  std::mt19937 random(21);
  const char special[] = {' ', ',', '"', '\r', '\n', '\0'};
  for (int round = 0; round < 3; ++round) {
    std::string bytes;
    while (bytes.size() < 3 * kBlock + 100) {
      const unsigned pick = random() % 40;
      bytes.push_back(pick < 6 ? special[pick] : static_cast<char>('a' + pick % 26));
    }
    lists.push_back(bytes);
  }
  const std::string pieces[] = {"\r\n", "\"x,y\"", "a\0b", "\n\n", " ,\r\n", ",\x1a"};
  for (const std::string& piece : pieces) {
    for (size_t back = 0; back <= piece.size(); ++back) {
      std::string bytes;
      while (bytes.size() + 12 < kBlock - back) bytes += "alt.group,G,\r\n" + std::string(1, 'q');
      bytes.resize(kBlock - back, 'n');
      lists.push_back(bytes + piece + "tail,A\r\n");
    }
  }
  for (const std::string& bytes : lists) {
    std::vector<bool> at_end;
    const std::vector<std::string> expected = ReferenceFields(bytes, &at_end);
    dir_.Write("list.txt", bytes);
    TextInputFile in(machine_.dos(), "list.txt");
    std::string field;
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(in.AtEnd(), at_end[i]) << "list of " << bytes.size() << ", field " << i;
      in.ReadField(&field);
      ASSERT_EQ(field, expected[i]) << "list of " << bytes.size() << ", field " << i;
    }
    EXPECT_THROW(in.ReadField(&field), RunError) << "list of " << bytes.size();
  }
}

TEST_F(FileTest, ShortLastLineIsInputPastEnd) {
  dir_.Write("in.txt", "a,G\r\n");
  TextInputFile in(machine_.dos(), "in.txt");
  // These two reads only move past "a" and "G"; the line end after "G" clears the comma state, so
  // the third read has no empty field to return.
  in.ReadField();
  in.ReadField();
  try {
    in.ReadField();
    FAIL() << "no error";
  } catch (const RunError& e) {
    EXPECT_STREQ(e.what(), RunMessage::kInputPastEnd);
  }
}

TEST_F(FileTest, FileErrorsGiveTheRunTimeMessages) {
  try {
    TextInputFile in(machine_.dos(), "missing.lst");
    FAIL() << "opened";
  } catch (const RunError& e) {
    EXPECT_STREQ(e.what(), RunMessage::kFileNotFound);
  }
  try {
    Kill(machine_.dos(), "missing.lst");
    FAIL() << "deleted";
  } catch (const RunError& e) {
    EXPECT_STREQ(e.what(), RunMessage::kFileNotFound);
  }
  dir_.Write("a", "1");
  dir_.Write("b", "2");
  // The target is looked up before the rename and "B" matches the existing "b", so the call throws
  // and the contents of "b" stay as they were.
  EXPECT_THROW(NameAs(machine_.dos(), "a", "B"), RunError);
  EXPECT_EQ(dir_.Read("b"), "2");
}

// A report file gets the bytes, and keeps the column, that printing character by character
// gives, for random texts (with CR and LF inside them) and column moves.
TEST_F(FileTest, OutputFileWritesWhatPrintingByCharactersGives) {
  const std::string pieces[] = {"",
                                "alt.test",
                                "\r\n",
                                "\r",
                                "\n",
                                "G,12",
                                std::string(70, 'n'),
                                std::string(5000, 'x'),
                                "a\r\nbc",
                                "de\nf\r",
                                "\rg\r\nh\ri\r\rj"};
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    StringPrinter expected;
    TextOutputFile out(machine_.dos(), "out.lst");
    for (int step = 0; step < 60; ++step) {
      const unsigned what = random() % 4;
      if (what == 0) {
        const int column = 1 + static_cast<int>(random() % 100);
        expected.MoveToColumn(column);
        out.MoveToColumn(column);
      } else if (what == 1) {
        expected.EndLine();
        out.EndLine();
      } else {
        const std::string& text = pieces[random() % std::size(pieces)];
        expected.Print(text);
        out.Print(text);
      }
      ASSERT_EQ(out.Column(), expected.Column()) << "round " << round << " step " << step;
    }
    out.Close();
    ASSERT_EQ(dir_.Read("out.lst"), expected.text) << "round " << round;
  }
}

// The report goes out in writes of 4096 bytes: when the second write comes up short (a full
// disk), the file holds the first 4096 bytes and what the short write took.
TEST(OutputFileWrites, AreOfWholeBuffers) {
  TempDir dir;
  platform::MachineConfig config;
  config.faults = "write:2:0:100";
  platform::Machine machine(config, std::make_unique<platform::MemoryConsole>());
  std::string text;
  for (int i = 0; text.size() < 12000; ++i) text += "group." + std::to_string(i) + "\r\n";
  try {
    TextOutputFile out(machine.dos(), "out.lst");
    out.Print(text);
    out.Close();
    FAIL() << "no error";
  } catch (const RunError& e) {
    EXPECT_STREQ(e.what(), RunMessage::kDiskFull);
  }
  EXPECT_EQ(dir.Read("out.lst"), text.substr(0, 4096 + 100));
}

TEST_F(FileTest, OutputFileReplacesAnOldOneInAnyLetterCase) {
  // Longer than the new text, so leftover bytes would show if the old file were overwritten
  // without being emptied.
  dir_.Write("cuso.lst", "old contents that are longer");
  {
    TextOutputFile out(machine_.dos(), "CUSO.LST");
    out.Print("new");
    out.EndLine();
    // The text is still in the buffer at this point, and the destructor would close the file
    // without writing it.
    out.Close();
  }
  EXPECT_EQ(dir_.Read("cuso.lst"), "new\r\n");
  // The file keeps its old lower-case name; no second file in capitals appears beside it.
  EXPECT_FALSE(dir_.Exists("CUSO.LST"));
}

}  // namespace
}  // namespace driver
