// A look at the inputs before the job: a TXT input whose first block holds line feeds but no
// CR LF would be read as one long record, which is seldom what the user meant.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Dos;
}

namespace sortcall {

// True when the command text leaves the record format at TXT: no FILE command, or only
// FILE(TXT). The words are read as the command language reads them (blanks, commas, "+" and
// parentheses separate; quoted literals and [comments] are skipped); this is advice only, and
// a text the engine refuses is not looked at more closely.
bool ReadsAsTxt(std::string_view command);

// True when bytes (the start of a file) hold a line feed but no CR LF.
bool LineFeedsWithoutCrLf(std::string_view bytes);

// The names of the input list whose first block has line feeds and no CR LF: files as the DOS
// names resolve, and STDIN when standard input is redirected from a file. Pipes and devices
// are not looked at (their bytes would be taken from the job).
std::vector<std::string> LfOnlyInputs(platform::Dos& dos, std::string_view input_list);

}  // namespace sortcall
