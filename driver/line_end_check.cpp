// The line-end check of the feed's list and the board's export.
#include "driver/line_end_check.h"

namespace driver {

namespace {

constexpr char kEndOfFile = 26;  // Ctrl-Z ends both lists

// The first block of a list up to its end mark; false when the list cannot be opened or read.
bool ReadFirstBlock(platform::Dos& dos, std::string_view name, std::string* block) {
  platform::Handle handle = 0;
  if (dos.Open(name, 0, &handle) != platform::DosError::kNone) return false;
  block->resize(kLineEndCheckBytes);
  uint32_t got = 0;
  const uint16_t error = dos.Read(handle, block->data(), kLineEndCheckBytes, &got);
  (void)dos.Close(handle);  // read only: nothing is lost when the close fails
  if (error != platform::DosError::kNone) return false;
  block->resize(got);
  const size_t end = block->find(kEndOfFile);
  if (end != std::string::npos) block->resize(end);
  return true;
}

}  // namespace

bool HasBareLineFeed(std::string_view block) {
  for (size_t i = block.find('\n'); i != std::string_view::npos; i = block.find('\n', i + 1)) {
    if (i == 0 || block[i - 1] != '\r') return true;
  }
  return false;
}

bool MostLinesEndInCrLf(std::string_view block) {
  size_t lines = 0, crlf = 0;
  for (size_t i = block.find('\n'); i != std::string_view::npos; i = block.find('\n', i + 1)) {
    ++lines;
    if (i > 0 && block[i - 1] == '\r') ++crlf;
  }
  return crlf * 2 > lines;
}

std::vector<std::string> LineEndWarnings(platform::Dos& dos) {
  std::vector<std::string> lines;
  std::string block;
  if (ReadFirstBlock(dos, "active", &block) && MostLinesEndInCrLf(block)) {
    lines.insert(lines.end(),
                 {"Warning: the lines of active end in CR LF, but the feed's list must end its",
                  "lines in LF alone: as it is, a line that holds only a group name is left out.",
                  "Convert it first, for example with",
                  "  tr -d '\\r' < active > active.new && mv active.new active"});
  }
  if (ReadFirstBlock(dos, "groups", &block) && HasBareLineFeed(block)) {
    if (!lines.empty()) lines.push_back("");
    lines.insert(lines.end(),
                 {"Warning: groups has lines ended by LF alone, but the export's lines must end",
                  "in CR LF: such a line runs into the next one and the reports are wrong.",
                  "Convert it first, for example with",
                  "  sed 's/\\r*$/\\r/' groups > groups.new && mv groups.new groups"});
  }
  return lines;
}

}  // namespace driver
