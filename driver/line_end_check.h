// The line-end check of the two lists, made before the operator is asked to go on: the feed's
// list must end its lines in LF alone and the board's export in CR LF. A list written the other
// way is read without any failure but gives wrong reports, so the operator is told what is wrong
// and how to convert the list; the run itself goes on as before.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"

namespace driver {

// How much of the start of each list is looked at: one byte short of the size from which the
// DOS services hand a read to their I/O thread and read the next block ahead, which a list
// read once and closed would only wait for.
inline constexpr uint32_t kLineEndCheckBytes = 4095;

// True when the block ends a line with an LF that no CR comes before: in the export such a
// line runs into the next one.
[[nodiscard]] bool HasBareLineFeed(std::string_view block);
// True when most lines of the block end in CR LF: a feed list written that way as a whole.
// A single CR LF line is left alone (its group is left out only when it has no other field).
[[nodiscard]] bool MostLinesEndInCrLf(std::string_view block);

// The warning lines (without line ends; an empty one between two warnings) for the lists "active"
// and "groups" in the current directory, empty when both look right. Only the first block of each
// list (up to a Ctrl-Z) is read; a list that is missing or cannot be read gets no warning (the
// engine call that reads it reports the failure).
std::vector<std::string> LineEndWarnings(platform::Dos& dos);

}  // namespace driver
