// The command language's readers on their own: keyword lookup by minimum length, the two
// number readers with their end characters, and the parenthesis tests.
#include "engine/command/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

using namespace std::string_literals;

// Each row pairs a token with the entry position it must find, so putting an entry into the middle
// of a table shifts the expected numbers after it. Near pairs pin the matching rule: "D" is
// shorter than the minimum of entry 3 while "DE" reaches it, and "SUM" finds 31 but "SUMX"
// nothing, so at least four characters of a command are compared. The empty token must miss, which
// holds only while no command has a minimum of 0, since nothing would then be compared.
TEST(Lookup, MinimumLengthsWidthAndTableOrder) {
  using T = KeywordTable;
  const struct {
    KeywordTable table;
    std::string_view token;
    int index;  // -1: no match
  } cases[] = {
      {T::kCommands, "FILETYPE", 6}, {T::kCommands, "VERBOSE", 24},
      {T::kCommands, "SORTED", 19},  {T::kCommands, "s", 19},
      {T::kCommands, "XSORT", -1},   {T::kCommands, "DE", 3},
      {T::kCommands, "DEL", 3},      {T::kCommands, "D", -1},
      {T::kCommands, "DUP", -1},     {T::kCommands, "DUPEX", 28},
      {T::kCommands, "OUTREC", 15},  {T::kCommands, "OUT", -1},
      {T::kCommands, "L", 9},        {T::kCommands, "LA", 34},
      {T::kCommands, "ap", 26},      {T::kCommands, "APPEND", 33},
      {T::kCommands, "TAG", 20},     {T::kCommands, "TAGS", -1},
      {T::kCommands, "TA", -1},      {T::kCommands, "SUM", 31},
      {T::kCommands, "SUMX", -1},    {T::kCommands, "SU", -1},
      {T::kCommands, "4", 23},       {T::kCommands, "INC", 7},
      {T::kCommands, "OM", 11},      {T::kCommands, "M", 10},
      {T::kCommands, "", -1},        {T::kDataTypes, "C", 5},
      {T::kDataTypes, "CHAR", 5},    {T::kDataTypes, "CB", 21},
      {T::kDataTypes, "X", -1},      {T::kDataTypes, "BI", 2},
      {T::kDataTypes, "BIT", 18},    {T::kDataTypes, "ALT", 1},
      {T::kDataTypes, "AL", -1},     {T::kDataTypes, "bda", 23},
      {T::kSummableTypes, "BI", 6},  {T::kFileTypes, "BT", 0},
      {T::kFileTypes, "B", -1},      {T::kFileTypes, "F", -1},
      {T::kFileTypes, "FE", 7},      {T::kFileTypes, "FU", 8},
      {T::kFileTypes, "txt", 11},    {T::kFileTypes, "LG", -1},
      {T::kFileTypes, "LGP", 21},    {T::kFileTypes, "CI", 23},
      {T::kFileTypes, "CIX", -1},    {T::kConnectors, "O", 2},
      {T::kConnectors, "ORX", -1},   {T::kConnectors, "and", 1},
      {T::kConnectors, "XXX", 0},    {T::kSpecials, "CHR", 8},
      {T::kSpecials, "CHR$", 8},     {T::kSpecials, "RRNX", -1},
      {T::kSpecials, "BT-R", 5},     {T::kOrders, "DESC", 1},
      {T::kYesNo, "yes", 1},         {T::kHeaderDisposition, "R", 1},
      {T::kRelOps, "CO", 6},         {T::kRelOps, "C", -1},
      {T::kAddressKinds, "RBA", 1},  {T::kOutputFileKinds, "CR", 0},
      {T::kSumFunctions, "LAST", 4},
  };
  for (const auto& c : cases) {
    // Lookup leaves the index alone on a miss. The start value -7 is in no row, so a match
    // reported without setting the index fails the comparison.
    int index = -7;
    const bool found = Lookup(c.table, c.token, &index);
    EXPECT_EQ(found ? index : -1, c.index)
        << "table " << static_cast<int>(c.table) << " token '" << c.token << "'";
  }
}

// Both readers get the same text, which shows where they part: "-5" stops the 16-bit reader at the
// sign with 0, while the 32-bit one gives -5. A digit that would pass the ceiling is not taken in:
// for "65536", 6553 * 10 + 6 exceeds 65535, so 6553 stays.
TEST(ReadNumber, EndCharactersLimitsAndTheValueReadWithAFailure) {
  const struct {
    // An owning string, because the row with an embedded NUL is a temporary that a view would
    // outlive.
    std::string text;
    size_t at;
    bool ok16;
    uint16_t value16;
    bool ok32;
    // Minus signs do not cancel out: one or more make the number negative, so "--5" is -5.
    int32_t value32;
  } cases[] = {
      {"123", 0, true, 123, true, 123},
      {"  42)", 0, true, 42, true, 42},
      {"x=7,", 2, true, 7, true, 7},
      {"7\r", 0, true, 7, true, 7},
      {"7 8", 0, true, 7, true, 7},
      {"7\0x"s, 0, true, 7, true, 7},
      {"7(", 0, false, 7, false, 7},
      {"7\n", 0, false, 7, false, 7},  // LF and TAB end tokens, not numbers
      {"7\t", 0, false, 7, false, 7},
      {"12a", 0, false, 12, false, 12},
      {"a", 0, false, 0, false, 0},
      {"", 0, false, 0, false, 0},
      {"5", 1, false, 0, false, 0},
      {"65535", 0, true, 65535, true, 65535},
      {"65536", 0, false, 6553, true, 65536},
      {"-5", 0, false, 0, true, -5},
      {"+-+5)", 0, false, 0, true, -5},
      {" - 5", 0, false, 0, true, -5},
      {"--5", 0, false, 0, true, -5},
      {"4294967295", 0, false, 42949, true, -1},  // kept as its 32-bit pattern
      {"4294967296", 0, false, 42949, false, 429496729},
      {"-", 0, false, 0, false, 0},
  };
  for (const auto& c : cases) {
    // Both readers store a value even when they fail, so 999, which no row expects, must be
    // overwritten every time.
    uint16_t v16 = 999;
    int32_t v32 = 999;
    EXPECT_EQ(ReadNumber16(c.text, c.at, &v16), c.ok16) << c.text;
    EXPECT_EQ(v16, c.value16) << c.text;
    EXPECT_EQ(ReadNumber32(c.text, c.at, &v32), c.ok32) << c.text;
    EXPECT_EQ(v32, c.value32) << c.text;
  }
}

TEST(Parenthesis, SkipsBlanksAndCommasOnly) {
  const struct {
    std::string_view text;
    bool opening, closing;
    // Checked after a miss too: " )" leaves the position at 1, on the parenthesis that was not
    // consumed.
    size_t pos_after_opening;
  } cases[] = {
      {" ,(x", true, false, 3},  {"(", true, false, 1},
      {" , x", false, false, 3}, {"\t(", false, false, 0},  // a TAB is not skipped here
      {" )", false, true, 1},    {"", false, false, 0},
  };
  for (const auto& c : cases) {
    Scanner opening{c.text, 0, false};
    EXPECT_EQ(OpeningParenthesis(opening), c.opening) << c.text;
    EXPECT_EQ(opening.pos, c.pos_after_opening) << c.text;
    // A new scanner from position 0, since the opening test has already moved the first one past
    // blanks and commas.
    Scanner closing{c.text, 0, false};
    EXPECT_EQ(ClosingParenthesis(closing), c.closing) << c.text;
  }
}

}  // namespace
}  // namespace engine
