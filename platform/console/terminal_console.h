// The console of the process on host descriptors (made by MakeTerminalConsole, console.h).
// Output is buffered and sent on cursor moves, key and line reads, Flush and exit; the cursor
// position is tracked from every character written, so the terminal is asked for it at most
// once. A terminal keyboard is read in raw mode without blocking, its escape sequences decoded
// into extended keys; the terminal state is put back on exit and on the signals that end or
// stop the process. Internal to platform/console: the screen side lives in
// terminal_screen.cpp, the keyboard in terminal_keyboard.cpp.
#pragma once

#include <signal.h>
#include <termios.h>

#include <chrono>
#include <deque>
#include <string>

#include "platform/console/console.h"

namespace platform {

class TerminalConsole final : public Console {
 public:
  // in_fd and out_fd stay the caller's; terminal_path names the process's terminal, read for
  // a key when in_fd is no terminal (ReadTerminalKey).
  TerminalConsole(int in_fd, int out_fd, std::string terminal_path);
  ~TerminalConsole() override;

  void Put(char c) override;
  void GetCursor(uint8_t* row, uint8_t* col) override;
  void SetCursor(uint8_t row, uint8_t col) override;
  void ClearScreen() override;
  bool KeyWaiting() override;
  int ReadKey(bool echo) override;
  int ReadTerminalKey() override;
  void FlushKeys() override;
  bool ReadLine(std::string* line) override;
  void IgnoreBreak() override { signal(SIGINT, SIG_IGN); }
  bool IsTerminal() const override { return out_tty_; }
  void Flush() override;

 private:
  // Screen side (terminal_screen.cpp).
  void Track(char c);
  void NewLine();
  void Locate();

  // Keyboard side (terminal_keyboard.cpp).
  // Reads what the keyboard has into raw_, waiting up to timeout_ms (-1: until something
  // comes). False when nothing came.
  bool Fill(int timeout_ms);
  // Decodes keys from raw_ into keys_ until one key is there; waits for it when asked.
  // False at the end of input with no key.
  bool NextKey(bool wait);
  int PlainByte();  // non-terminal input: one byte, -1 at its end
  void Echo(int key);

  static constexpr size_t kOutputBuffer = 4096;

  int in_, out_;
  bool in_tty_, out_tty_;
  std::string terminal_path_;
  bool out_gone_ = false;    // a write failed for good (a closed pipe): output is dropped
  bool lf_returns_ = false;  // the terminal turns LF into CR LF
  int rows_ = 25, cols_ = 80;
  int row_ = 0, col_ = 0;
  bool located_;  // the tracked position is the real one
  bool raw_mode_ = false;
  termios saved_{};
  int slot_ = -1;  // where the signal handlers find saved_
  bool in_end_ = false;
  ExtendedKeyTracker extended_;  // ReadKey: where in an extended key the next key is
  std::string out_buf_;
  bool sent_ = false;  // the buffer has been sent at least once, last at sent_at_
  std::chrono::steady_clock::time_point sent_at_{};
  std::string raw_;       // bytes from the keyboard not yet decoded
  std::deque<int> keys_;  // decoded keys, an extended key as 0 and its code
};

}  // namespace platform
