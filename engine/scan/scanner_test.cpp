// The token scanner on its own: tokens in both separator sets with comments and quotes, and the
// file-name mode that lasts for one token.
#include "engine/scan/scanner.h"

#include <gtest/gtest.h>

#include <string>

namespace engine {
namespace {

using namespace std::string_literals;

// Every token of the text, joined by "|"; the file-name mode is asked for before every call.
std::string AllTokens(std::string_view text, uint8_t quote, bool file_names) {
  Scanner scanner;
  scanner.text = text;
  std::string out;
  Token token;
  for (bool first = true;; first = false) {
    scanner.file_name_mode = file_names;
    if (!NextToken(scanner, quote, &token)) break;
    EXPECT_EQ(token.text, text.substr(token.start, token.text.size())) << "start and view agree";
    if (!first) out += '|';
    out += token.text;
  }
  EXPECT_EQ(scanner.pos, text.size()) << "a failed read leaves the scanner at the end";
  return out;
}

TEST(NextToken, WordsLiteralsAndComments) {
  const struct {
    std::string text;
    uint8_t quote;
    bool file_names;
    std::string tokens;
  } cases[] = {
      {"S(#1,C,A) DEL(32)", '"', false, "S|#1|C|A|DEL|32"},
      {"a+b\tc\rd\ne[x]f", '"', false, "a|b|c|d|e|f"},
      {"S(#1,C,A) [sort by name] VERBOSE", '"', false, "S|#1|C|A|VERBOSE"},
      {"[lead]WORD[x][y]NEXT", '"', false, "WORD|NEXT"},
      {"A [unclosed comment B", '"', false, "A"},
      {"A[", '"', false, "A"},
      // A "[" inside a word ends it; the comment starts where the next token could.
      {"AB[c]D", '"', false, "AB|D"},
      {"\"a b,c\" x", '"', false, "a b,c|x"},
      {"\"\" x", '"', false, "|x"},
      {"\"unclosed", '"', false, ""},
      {"it's", '"', false, "it's"},    // a quote inside a word is an ordinary character
      {"' ' x", '"', false, "'|'|x"},  // the apostrophe is no quote before APOS
      {"' ' x", '\'', false, " |x"},
      {"'[not a comment]'", '\'', false, "[not a comment]"},
      {"WORK(C:\\TMP) X", '"', true, "WORK(C:\\TMP)|X"},
      {"a(b)c d", '"', false, "a|b|c|d"},
      {"a(b)c d", '"', true, "a(b)c|d"},
      {" , ,,\t", '"', false, ""},
      {"", '"', false, ""},
      {"x\0y z"s, '"', false, "x\0y|z"s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AllTokens(c.text, c.quote, c.file_names), c.tokens) << c.text;
  }
}

TEST(NextToken, FileNameModeAppliesToOneCallOnly) {
  Scanner scanner;
  scanner.text = "(a) (b)";
  scanner.file_name_mode = true;
  Token token;
  ASSERT_TRUE(NextToken(scanner, '"', &token));
  EXPECT_EQ(token.text, "(a)");
  EXPECT_FALSE(scanner.file_name_mode);
  ASSERT_TRUE(NextToken(scanner, '"', &token));
  EXPECT_EQ(token.text, "b");
  // The word ends at its separator, which is left for the next call to skip.
  Scanner words;
  words.text = "AB)C";
  ASSERT_TRUE(NextToken(words, '"', &token));
  EXPECT_EQ(words.pos, 2u);
}

}  // namespace
}  // namespace engine
