// The meanings of the engine's statuses, for sortcall's error line.
#include "tools/sortcall/status_text.h"

#include <array>
#include <string_view>
#include <utility>

namespace sortcall {

namespace {

// Exact texts, searched from the top, so a second entry for the same status would never be
// reached. The entries from 620 on lie in ranges for which StatusText can also build a text; they
// are listed because the built one would say less: 10120 would become "numbers 1 and 20". The
// error line puts each text after "status N: " and may add a place in parentheses, so they are
// fragments without a final period.
constexpr std::pair<uint16_t, std::string_view> kTexts[] = {
    {1, "no record left: the sort is finished"},
    {201, "a command word that matches no command"},
    {202, "a field number or position missing, malformed or 0 in a list"},
    {203, "a length missing or malformed in a list"},
    {204, "a data type missing or unknown"},
    {205, "a relational operator missing or unknown, or CO with a type other than CHA or ALP"},
    {206, "too many elements in a list, or the text ends inside a list"},
    {207, "an operand or literal missing, too long or not convertible"},
    {208, "a word after a selection test that is neither AND nor OR"},
    {209, "a sort order missing or neither A nor D"},
    {210, "the output file or a work file cannot be opened or created"},
    {211, "the output file is one of the input files"},
    {212, "no output file name"},
    {213, "no input file name"},
    {214, "an input file cannot be opened"},
    {215, "the header file cannot be created"},
    {216, "reading an input file fails, or the input is damaged"},
    {217, "the first input is shorter than the header to keep"},
    {218, "writing the header file fails"},
    {219, "writing the header file writes fewer bytes than asked"},
    {220, "closing an input file fails"},
    {221, "closing a file fails during the header check"},
    {222, "too little memory"},
    {223, "the static memory area is too small"},
    {224, "the configured memory area is too small"},
    {225, "less than 600 paragraphs of memory free"},
    {227, "positioning an input past its header fails"},
    {228, "DOS version below 2, or the handle probe fails"},
    {229, "a merge input cannot be opened"},
    {230, "a merge job of more than 30 input files"},
    {231, "the output cannot be closed after a merge"},
    {240, "the disk is full: the output buffer was written only in part"},
    {241, "writing the output fails"},
    {242, "a key of type ALT or CB without ALTS"},
    {243, "FILE(FE) without RECO"},
    {244, "KEYO with a key written as a field reference"},
    {245, "a record longer than the work memory holds"},
    {246, "a record longer than its merge buffer"},
    {247, "OUTF with an output list that has no fixed length"},
    {248, "FILE without a file type, or with an unknown one"},
    {251, "FILE(PCB) with a key longer than 50"},
    {253, "TAG with a field reference or a Z length"},
    {254, "a record read again is longer than the TAG number"},
    {255, "MERG with record numbers or byte addresses"},
    {256, "a record longer than the hold size of duplicate processing"},
    {257, "SUM without SORT or MERG"},
    {260, "record-level entry: a function code other than 1 to 4"},
    {261, "record-level entry: function 2 or 3 without an active sort"},
    {262, "record-level entry: function 2 after function 3"},
    {299, "the job was ended with the terminate key"},
    {301, "the header file cannot be opened to copy it"},
    {302, "reading the header file fails"},
    {303, "writing a header into the output fails"},
    {304, "closing the header file fails"},
    {307, "the output cannot be closed"},
    {310, "an intermediate merge result cannot be renamed"},
    {311, "a merge input cannot be closed"},
    {312, "a work file cannot be deleted"},
    {313, "reading a merge input fails, or it is damaged"},
    {315, "an output record is longer than the output buffer"},
    {316, "DOS granted an impossible memory size"},
    {317, "freeing the work memory fails"},
    {319, "writing the record count into the output header fails"},
    {320, "deleting the header file fails"},
    {321, "writing the end marks of the output fails"},
    {322, "positioning an input file back fails"},
    {323, "the item XXXX, or a malformed CHR$ or DUPC argument"},
    {324, "FILE(FTX): no CR LF in the first buffer"},
    {325, "FILE(FTX): a record without CR LF"},
    {330, "fewer than 5 file handles left for work files"},
    {333, "positioning the input at a tag's byte address fails"},
    {334, "reading a record again at its byte address fails"},
    {340, "mapping an expanded-memory page fails"},
    {341, "expanded memory cannot be had"},
    {342, "no storage at the start of a memory load"},
    {343, "the record table does not fit in the work memory"},
    {344, "releasing expanded memory fails"},
    {345, "restoring the expanded-memory page map fails"},
    {346, "the expanded-memory page-map size query fails"},
    {348, "saving the expanded-memory page map fails"},
    {351, "positioning the output for APPE fails"},
    {620, "the indexed-record manager is not available"},
    {630, "the record file does not exist (or is a directory)"},
    {631, "not a record file of this layout"},
    {632, "the record file has an owner and the owner name given is not it"},
    {633, "the record file has no key of the number given"},
    {634, "the record file is damaged"},
    {635, "the record file is locked: another program is writing it"},
    {636, "a record of the record file is longer than its buffer"},
    {640, "a wrong argument for the record manager (owner name or key value too long)"},
    {641, "the host failed the record manager (permission, I/O error, memory)"},
    {10120, "TAG with more than one input file"},
    {11517, "the record-level entry with SORT and OUTR"},
    {15255, "SUM together with a duplicate command"},
};

// Command words by their number in the argument statuses 10000 + n.
constexpr std::pair<uint16_t, std::string_view> kArgumentCommands[] = {
    {2, "ADDR"},    {3, "ALTS"},      {4, "BYPA"},     {5, "DELI"},      {7, "INCL"},
    {8, "KEYO"},    {9, "LIMI/LAST"}, {10, "MERG"},    {11, "OPEN"},     {12, "OMIT"},
    {13, "ORIG"},   {14, "OUTF"},     {15, "OUTR"},    {18, "RECO"},     {19, "SORT"},
    {20, "TAG"},    {21, "USER"},     {22, "WORK"},    {24, "VERB"},     {25, "FILE(BT)"},
    {30, "FILE(DB3)"}, {31, "FILE(FIX)"}, {32, "FILE(FE)"}, {41, "FILE(GP/LGP)"},
    {54, "TERM"},   {55, "SUM"},
};

}  // namespace

// Goes from the particular to the general: the exact table first, then the three computed
// families, then the bare number. Since each step returns, moving a range test above the table
// would hide the table's entries in that range. The result is empty for 0 alone.
std::string StatusText(uint16_t status) {
  // Must come first: 0 is in no table or range and would otherwise end as "status 0".
  if (status == 0) return {};
  // A linear search is enough, as a job asks for at most one text. 632 is found here and gets its
  // own line, while 637 has no entry and goes on to the range below.
  for (const auto& [code, text] : kTexts) {
    if (code == status) return std::string(text);
  }
  // Covers 601 to 699; what is left after taking off 600 is the record manager's own number, so
  // 612 is reported as its status 12. 600 and 700 themselves pass on to the later tests.
  if (status > 600 && status < 700) {
    return "the indexed-record manager returned status " + std::to_string(status - 600);
  }
  // The last two digits are the command number: 10019 gives 19, which is SORT. The range ends at
  // 10099 because from there on the digits hold two commands.
  if (status >= 10000 && status < 10100) {
    for (const auto& [n, word] : kArgumentCommands) {
      // The sum is computed as int, so it cannot wrap at 16 bits. The word is turned into a string
      // first because a literal and a string_view do not join with +.
      if (10000 + n == status) return "wrong arguments of " + std::string(word);
    }
    // The numbers in the table have gaps; 10006 or 10099, for example, ends here with a text that
    // names no command. A new command number needs an entry in kArgumentCommands to be named.
    return "wrong arguments of a command";
  }
  // 10100 itself is left out, as it would split into 1 and 0, and goes to the last line.
  if (status > 10100) {
    // Undoes 10000 + 100a + b: for 11439 the rest is 1439, so a is 14 and b is 39. This gives back
    // the right pair only while b is below 100; a larger b would carry into a.
    const int a = (status - 10000) / 100, b = (status - 10000) % 100;
    return "two commands that cannot be combined (numbers " + std::to_string(a) + " and " +
           std::to_string(b) + ")";
  }
  // Reached by numbers outside the table and the families, such as 226 or 700, so that an unlisted
  // status still yields a line instead of an empty text.
  return "status " + std::to_string(status);
}

}  // namespace sortcall
