// The keyword tables of the command language and the numbers the status codes give commands.
// Each table lists its keywords in a fixed order with the minimum number of characters that
// must be written; the position of an entry is the code Lookup returns.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/command/tokenizer.h"
#include "engine/state/settings.h"

namespace engine {

struct WorkArea;

struct Keyword {
  std::string_view text;  // upper case, padded with blanks to the table's width
  uint8_t minimum;        // characters that must be written
};

struct KeywordTableInfo {
  std::span<const Keyword> entries;
  uint8_t width;  // characters of a token that are ever compared
};

// clang-format off
inline constexpr std::array<Keyword, kCommandCount> kCommandWords = {{
    {"ADDR", 2}, {"ALTS", 2}, {"BYPA", 1}, {"DELI", 2}, {"DUPO", 4}, {"EQUA", 2},
    {"FILE", 1}, {"INCL", 2}, {"KEYO", 1}, {"LIMI", 1}, {"MERG", 1}, {"OMIT", 2},
    {"OPEN", 2}, {"ORIG", 4}, {"OUTF", 4}, {"OUTR", 4}, {"OVER", 4}, {"PAUS", 1},
    {"RECO", 1}, {"SORT", 1}, {"TAG ", 3}, {"USER", 1}, {"WORK", 1}, {"4BYT", 1},
    {"VERB", 2}, {"NOEM", 4}, {"APOS", 2}, {"DISP", 4}, {"DUPE", 4}, {"DUPI", 4},
    {"TERM", 4}, {"SUM ", 3}, {"DUPS", 4}, {"APPE", 4}, {"LAST", 1},
}};
inline constexpr std::array<Keyword, 2> kAddressKindWords = {{{"RRN", 3}, {"RBA", 3}}};
inline constexpr std::array<Keyword, 2> kHeaderDispositionWords = {{{"D", 1}, {"R", 1}}};
inline constexpr std::array<Keyword, 7> kRelOpWords = {{
    {"EQ", 2}, {"NE", 2}, {"GT", 2}, {"GE", 2}, {"LT", 2}, {"LE", 2}, {"CO", 2},
}};
inline constexpr std::array<Keyword, 3> kConnectorWords = {{{"XXX", 3}, {"AND", 1}, {"OR ", 1}}};
inline constexpr std::array<Keyword, 2> kOrderWords = {{{"A", 1}, {"D", 1}}};
inline constexpr std::array<Keyword, kFileTypeCount> kFileTypeWords = {{
    {"BT ", 2}, {"RUS", 3}, {"CR ", 2}, {"CS ", 2}, {"DBI", 3}, {"DB3", 3},
    {"FIX", 3}, {"FE ", 2}, {"FUS", 2}, {"MS ", 2}, {"PCB", 3}, {"TXT", 3},
    {"TAB", 3}, {"GP ", 2}, {"RV ", 2}, {"LUS", 3}, {"C2I", 3}, {"CVS", 3},
    {"MI2", 3}, {"RIP", 3}, {"MV ", 2}, {"LGP", 3}, {"FTX", 3}, {"CI ", 2},
}};
inline constexpr std::array<Keyword, 1> kOutputFileKindWords = {{{"CR ", 2}}};
inline constexpr std::array<Keyword, 10> kSpecialWords = {{
    {"XXXX", 4}, {"RECL", 4}, {"RRN ", 3}, {"RBA ", 3}, {"CRLF", 4},
    {"BT-R", 4}, {"HL-R", 4}, {"ARRN", 4}, {"CHR$", 3}, {"DUPC", 4},
}};
inline constexpr std::array<Keyword, kDataTypeCount> kDataTypeWords = {{
    {"ALP", 3}, {"ALT", 3}, {"BIN", 2}, {"BR6", 3}, {"BR1", 3}, {"CHA", 1},
    {"DP ", 2}, {"DFP", 2}, {"E  ", 1}, {"INT", 1}, {"JN ", 2}, {"NUM", 1},
    {"PAC", 1}, {"SP ", 1}, {"TS ", 2}, {"USE", 3}, {"WOR", 1}, {"ZON", 1},
    {"BIT", 3}, {"DAT", 3}, {"TIM", 3}, {"CB ", 2}, {"FI ", 2}, {"BDA", 3},
}};
inline constexpr std::array<Keyword, 5> kSumFunctionWords = {{
    {"ADD", 3}, {"MIN", 3}, {"MAX", 3}, {"FIR", 3}, {"LAS", 3},
}};
inline constexpr std::array<Keyword, 9> kSummableTypeWords = {{
    {"JN ", 2}, {"NUM", 1}, {"PAC", 1}, {"INT", 1}, {"WOR", 1},
    {"FI ", 2}, {"BI ", 2}, {"E  ", 1}, {"ZON", 1},
}};
inline constexpr std::array<Keyword, 2> kYesNoWords = {{{"N", 1}, {"Y", 1}}};
// clang-format on

// The entries and text width of a table.
constexpr KeywordTableInfo TableInfo(KeywordTable table) {
  switch (table) {
    case KeywordTable::kCommands:
      return {kCommandWords, 4};
    case KeywordTable::kAddressKinds:
      return {kAddressKindWords, 3};
    case KeywordTable::kHeaderDisposition:
      return {kHeaderDispositionWords, 1};
    case KeywordTable::kRelOps:
      return {kRelOpWords, 2};
    case KeywordTable::kConnectors:
      return {kConnectorWords, 3};
    case KeywordTable::kOrders:
      return {kOrderWords, 1};
    case KeywordTable::kFileTypes:
      return {kFileTypeWords, 3};
    case KeywordTable::kOutputFileKinds:
      return {kOutputFileKindWords, 3};
    case KeywordTable::kSpecials:
      return {kSpecialWords, 4};
    case KeywordTable::kDataTypes:
      return {kDataTypeWords, 3};
    case KeywordTable::kSumFunctions:
      return {kSumFunctionWords, 3};
    case KeywordTable::kSummableTypes:
      return {kSummableTypeWords, 3};
    case KeywordTable::kYesNo:
      return {kYesNoWords, 1};
  }
  return {};
}

// The number a command has in the status codes (10000 + n, and the combination check);
// 0 for the commands that take no arguments and have none. FILE takes the number of its
// file type (kFileTypeNumbers).
inline constexpr std::array<uint8_t, kCommandCount> kCommandNumbers = {
    2,  3,  4,  5,  52, 0, 0,  7, 8, 9, 10, 12, 11, 13, 14, 15, 0, 0,
    18, 19, 20, 21, 22, 0, 24, 0, 0, 0, 52, 52, 54, 55, 52, 0,  9,
};
inline constexpr std::array<uint8_t, kFileTypeCount> kFileTypeNumbers = {
    25, 26, 27, 28, 29, 30, 31, 32, 33, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51,
};
// The record-level entry's number in the combination check.
inline constexpr uint8_t kRecordLevelNumber = 17;

constexpr uint8_t CommandNumber(Command c) { return kCommandNumbers[static_cast<int>(c)]; }
constexpr uint8_t FileTypeNumber(FileType t) { return kFileTypeNumbers[static_cast<int>(t)]; }

// The handler of every command, indexed by command code.
using CommandHandler = bool (*)(WorkArea& ctx);
extern const std::array<CommandHandler, kCommandCount> kCommandHandlers;

}  // namespace engine
