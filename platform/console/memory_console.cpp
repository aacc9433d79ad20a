// The in-memory console of the tests: every character is kept in order and drawn on a
// 25 x 80 screen that behaves like the text screen of the machine (CR, LF, backspace, wrap at
// the last column, scroll at the last row); keys and input lines come from queues.
#include <algorithm>

#include "platform/console/console.h"

namespace platform {

namespace {

constexpr int kRows = 25;
constexpr int kCols = 80;

void LineFeed(MemoryConsole& m) {
  if (m.row + 1 < kRows) {
    ++m.row;
    return;
  }
  std::rotate(std::begin(m.screen), std::begin(m.screen) + 1, std::end(m.screen));
  m.screen[kRows - 1].assign(kCols, ' ');
}

// Moves the cursor as the character output does and draws printable characters.
void Draw(MemoryConsole& m, char c) {
  switch (c) {
    case '\r':
      m.col = 0;
      return;
    case '\n':
      LineFeed(m);
      return;
    case '\b':
      if (m.col > 0) --m.col;
      return;
    case '\a':
      return;
    case '\t':
      // Blanks up to the next tab stop.
      do {
        Draw(m, ' ');
      } while (m.col % 8 != 0);
      return;
    default:
      m.screen[m.row][m.col] = c;
      if (++m.col == kCols) {
        m.col = 0;
        LineFeed(m);
      }
  }
}

}  // namespace

MemoryConsole::MemoryConsole() {
  for (std::string& line : screen) line.assign(kCols, ' ');
}

void MemoryConsole::Put(char c) {
  output += c;
  Draw(*this, c);
}

void MemoryConsole::GetCursor(uint8_t* r, uint8_t* c) {
  *r = row;
  *c = col;
}

void MemoryConsole::SetCursor(uint8_t r, uint8_t c) {
  row = std::min<uint8_t>(r, kRows - 1);
  col = std::min<uint8_t>(c, kCols - 1);
}

void MemoryConsole::ClearScreen() {
  for (std::string& line : screen) line.assign(kCols, ' ');
  row = 0;
  col = 0;
}

bool MemoryConsole::KeyWaiting() { return !keys.empty(); }

int MemoryConsole::ReadKey(bool echo) {
  if (keys.empty()) return -1;
  const int key = keys.front();
  keys.pop_front();
  if (extended_.Ordinary(key) && echo) Put(static_cast<char>(key));
  return key;
}

void MemoryConsole::FlushKeys() {
  keys.clear();
  extended_.Forget();
  ++flushes;
}

bool MemoryConsole::ReadLine(std::string* line) {
  if (lines.empty()) return false;
  *line = std::move(lines.front());
  lines.pop_front();
  Write(*line);
  Write("\r\n");
  return true;
}

void MemoryConsole::QueueKeys(std::string_view k) {
  for (char c : k) keys.push_back(static_cast<unsigned char>(c));
}

void MemoryConsole::QueueLine(std::string_view line) { lines.emplace_back(line); }

}  // namespace platform
