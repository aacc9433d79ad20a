// Line input from the keyboard as the run time reads it: the prompt, one line typed, leading
// blanks and tabs skipped, a reply in double quotes taken without them, trailing blanks of an
// unquoted reply removed; a comma outside quotes (more values than the one asked for) gets
// "Redo from start" and the prompt again. At the end of input the reply is empty.
#pragma once

#include <string>
#include <string_view>

#include "platform/console/console.h"

namespace driver {

inline constexpr char kRedoFromStart[] = "Redo from start";

// The value of one typed line; false when it holds more than one value.
[[nodiscard]] bool ParseInputLine(std::string_view line, std::string* value);

// Shows the prompt and reads one value.
std::string InputLine(platform::Console& console, std::string_view prompt);

}  // namespace driver
