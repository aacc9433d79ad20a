// The run time's printing, line input and field input.
#include <gtest/gtest.h>

#include <memory>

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
    // -25536 is what 40000 becomes in a signed 16-bit variable; 70000 does not fit 16 bits at all.
    int64_t value;
    const char* text;
  } cases[] = {{0, " 0 "}, {1234, " 1234 "}, {-25536, "-25536 "}, {10019, " 10019 "},
               {70000, " 70000 "}};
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

// Blanks are trimmed around an unquoted reply but kept inside quotes, and a comma is accepted only
// inside quotes. The value is compared only for accepted lines, because a refused line gives no
// usable one.
TEST(LineInputTest, ReplyRules) {
  struct Case {
    const char* line;
    bool ok;
    const char* value;
  } cases[] = {
      {"y", true, "y"},       {"  \tY  ", true, "Y"},  {"\" y \"", true, " y "},
      {"", true, ""},         {"yes", true, "yes"},    {"y,n", false, ""},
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
