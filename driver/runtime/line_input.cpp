// Keyboard line input.
#include "driver/runtime/line_input.h"

namespace driver {

// Turns typed lines into one reply: the prompt loop repeats until the parser accepts a line or the
// console has no more input.
bool ParseInputLine(std::string_view line, std::string* value) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  value->clear();
  if (i < line.size() && line[i] == '"') {
    size_t close = line.find('"', i + 1);
    // A quote left open takes the rest of the line, trailing blanks and commas included.
    if (close == std::string_view::npos) {
      value->assign(line.substr(i + 1));
      return true;
    }
    value->assign(line.substr(i + 1, close - i - 1));
    // After the closing quote only blanks may follow.
    for (size_t j = close + 1; j < line.size(); ++j) {
      if (line[j] != ' ' && line[j] != '\t') return false;
    }
    return true;
  }
  std::string_view rest = line.substr(i);
  // Outside quotes a comma means a second value, so the line is refused.
  if (rest.find(',') != std::string_view::npos) return false;
  size_t end = rest.size();
  while (end > 0 && (rest[end - 1] == ' ' || rest[end - 1] == '\t')) --end;
  value->assign(rest.substr(0, end));
  return true;
}

std::string InputLine(platform::Console& console, std::string_view prompt) {
  for (;;) {
    console.Write(prompt);
    std::string line;
    // Without this return, exhausted input would prompt forever.
    if (!console.ReadLine(&line)) return {};
    std::string value;
    if (ParseInputLine(line, &value)) return value;
    console.Write(kRedoFromStart);
    console.Write("\r\n");
  }
}

}  // namespace driver
