// The screen side of the process console: the cursor tracked from every character written,
// the one position query to the terminal, cursor moves (ANSI sequences on a terminal, only
// the CR of a move to the line start otherwise) and the clearing of the screen.
#include <unistd.h>

#include <algorithm>

#include "platform/console/key_sequences.h"
#include "platform/console/terminal_console.h"

namespace platform {

namespace {

constexpr int kPositionWaitMs = 400;  // the terminal's answer to the position query
// A cursor move sends what waits in the buffer once this long has passed since the last
// sending: a phase display that moves the cursor thousands of times a second costs a few
// writes a second, and still shows as it goes.
constexpr auto kMoveSendInterval = std::chrono::milliseconds(40);

}  // namespace

void TerminalConsole::NewLine() {
  if (row_ + 1 < rows_) ++row_;  // on the last row the screen scrolls
}

void TerminalConsole::Track(char c) {
  const auto byte = static_cast<unsigned char>(c);
  switch (c) {
    case '\r':
      col_ = 0;
      return;
    case '\n':
      NewLine();
      if (lf_returns_) col_ = 0;
      return;
    case '\b':
      if (col_ > 0) --col_;
      return;
    case '\a':
      return;
    case '\t':
      col_ = (col_ / 8 + 1) * 8;
      if (col_ >= cols_) {
        col_ = 0;
        NewLine();
      }
      return;
    default:
      if (byte < 0x20 || byte == 0x7F) return;
      // On a terminal the bytes after the first of a UTF-8 character take no column.
      if (out_tty_ && (byte & 0xC0) == 0x80) return;
      if (++col_ == cols_) {
        col_ = 0;
        NewLine();
      }
  }
}

void TerminalConsole::Put(char c) {
  Track(c);
  if (out_gone_) return;
  out_buf_ += c;
  if (out_buf_.size() >= kOutputBuffer) Flush();
}

// The one question to the terminal: where the cursor stands (ESC [ 6 n, answered by
// ESC [ row ; col R). Keys typed meanwhile stay in the keyboard bytes.
void TerminalConsole::Locate() {
  located_ = true;
  Flush();
  static constexpr char kQuery[] = "\x1b[6n";
  if (out_gone_) return;
  if (write(out_, kQuery, sizeof kQuery - 1) != static_cast<ssize_t>(sizeof kQuery - 1)) return;
  const size_t from = raw_.size();
  for (int waited = 0; waited < kPositionWaitMs; waited += 20) {
    if (!Fill(20) && in_end_) return;
    for (size_t i = from; i + 1 < raw_.size(); ++i) {
      if (raw_[i] != kEsc || raw_[i + 1] != '[') continue;
      size_t j = i + 2;
      int values[2] = {0, 0};
      int v = 0;
      bool digits = false;
      for (; j < raw_.size() && j < i + kLongestSequence; ++j) {
        const char c = raw_[j];
        if (c >= '0' && c <= '9') {
          values[v] = std::min(values[v] * 10 + (c - '0'), 999);
          digits = true;
        } else if (c == ';' && v == 0 && digits) {
          v = 1;
          digits = false;
        } else {
          break;
        }
      }
      if (j < raw_.size() && raw_[j] == 'R' && v == 1 && digits) {
        row_ = std::clamp(values[0] - 1, 0, 254);
        col_ = std::clamp(values[1] - 1, 0, 254);
        raw_.erase(i, j + 1 - i);
        return;
      }
    }
  }
}

void TerminalConsole::GetCursor(uint8_t* row, uint8_t* col) {
  if (!located_) Locate();
  *row = static_cast<uint8_t>(row_);
  *col = static_cast<uint8_t>(col_);
}

void TerminalConsole::SetCursor(uint8_t row, uint8_t col) {
  if (out_tty_) {
    char move[16];
    size_t n = 0;
    move[n++] = kEsc;
    move[n++] = '[';
    for (const int v : {row + 1, col + 1}) {
      if (v >= 100) move[n++] = static_cast<char>('0' + v / 100);
      if (v >= 10) move[n++] = static_cast<char>('0' + v / 10 % 10);
      move[n++] = static_cast<char>('0' + v % 10);
      move[n++] = ';';
    }
    move[n - 1] = 'H';
    out_buf_.append(move, n);
    row_ = std::min<int>(row, rows_ - 1);
    col_ = std::min<int>(col, cols_ - 1);
    located_ = true;
  } else {
    // Without a terminal only the move to the start of the current line can be written.
    if (row == row_ && col == 0) out_buf_ += '\r';
    row_ = row;
    col_ = col;
  }
  if (!sent_ || std::chrono::steady_clock::now() - sent_at_ >= kMoveSendInterval) Flush();
}

void TerminalConsole::ClearScreen() {
  if (out_tty_) out_buf_ += "\x1b[2J\x1b[H";
  row_ = 0;
  col_ = 0;
  located_ = true;
  Flush();
}

}  // namespace platform
