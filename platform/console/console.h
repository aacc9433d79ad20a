// The console: character output, cursor read and set, and the keyboard. One cursor position
// is tracked here and shared by everything that writes to the console, so that no cursor
// query ever races with typed keys. On a terminal the cursor moves by ANSI sequences and the
// keyboard is read in non-blocking raw mode (arrow and function keys decoded into the DOS
// extended codes: 0, then the scan code; F1 is 0 then 59; a lone Escape is 27); the terminal
// is always restored. When standard output is not a terminal no escape sequence is written
// (a move to the start of the current line is a CR). When standard input is not a terminal,
// no key is ever waiting, and a wait for a key reads one byte of standard input, unless the
// key is asked for from the terminal (ReadTerminalKey). Output that cannot be written (a
// closed pipe) is dropped: the console never makes its caller fail.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace platform {

// Follows the keys as they are read one by one: an extended key comes as two codes (0, then its
// scan code), and neither is ever echoed.
class ExtendedKeyTracker {
 public:
  // Takes the next key read; true when it is an ordinary key, which may be echoed.
  bool Ordinary(int key) {
    if (pending_) {
      pending_ = false;
      return false;
    }
    pending_ = key == 0;
    return !pending_;
  }
  // The keys were thrown away: no code of an extended key is still to come.
  void Forget() { pending_ = false; }

 private:
  bool pending_ = false;  // the next key is the code of an extended key
};

class Console {
 public:
  virtual ~Console() = default;

  virtual void Put(char c) = 0;
  void Write(std::string_view text) {
    for (char c : text) Put(c);
  }
  // Cursor position on the screen, row and column from 0.
  virtual void GetCursor(uint8_t* row, uint8_t* col) = 0;
  virtual void SetCursor(uint8_t row, uint8_t col) = 0;
  virtual void ClearScreen() = 0;

  // Keyboard status: true when a key is waiting (never true without a terminal).
  virtual bool KeyWaiting() = 0;
  // Waits for one key and returns it (0 is the prefix of an extended key, whose code the next
  // call returns); echoes it when asked. Returns -1 at the end of input.
  virtual int ReadKey(bool echo) = 0;
  // Waits for one key struck at the operator's terminal, without echo, never taking a byte
  // of a standard input that is no terminal (it may be the job's data): the key comes from
  // the process's terminal when it has one. Returns -1 at once when there is none.
  virtual int ReadTerminalKey() = 0;
  virtual void FlushKeys() = 0;
  // Reads one line typed by the operator, with echo (the line, then CR LF, as the cursor
  // moves to the next line), without its line end. False at the end of input (nothing read).
  virtual bool ReadLine(std::string* line) = 0;

  // The break handler replacement: Ctrl-C / SIGINT is ignored from now on.
  virtual void IgnoreBreak() = 0;
  // True when output goes to a terminal.
  virtual bool IsTerminal() const = 0;
  // Sends out the characters put so far (output may be buffered until a cursor move, a key
  // or line read, or the end of the process).
  virtual void Flush() {}
};

// The console of the process: standard input and output, a terminal or not.
std::unique_ptr<Console> MakeTerminalConsole();
// The same on other descriptors (tests give it pipes or a pseudo-terminal); terminal_path is
// the process's terminal that ReadTerminalKey opens when in_fd is no terminal.
std::unique_ptr<Console> MakeTerminalConsole(int in_fd, int out_fd,
                                             std::string terminal_path = "/dev/tty");

// An in-memory console for tests: output is kept as text and on a 25 x 80 screen model,
// keys and input lines are queued by the test.
class MemoryConsole : public Console {
 public:
  MemoryConsole();
  void Put(char c) override;
  void GetCursor(uint8_t* row, uint8_t* col) override;
  void SetCursor(uint8_t row, uint8_t col) override;
  void ClearScreen() override;
  bool KeyWaiting() override;
  int ReadKey(bool echo) override;
  // A key of the queue, as the terminal's keyboard; -1 when has_terminal is false.
  int ReadTerminalKey() override { return has_terminal ? ReadKey(false) : -1; }
  void FlushKeys() override;
  bool ReadLine(std::string* line) override;
  void IgnoreBreak() override { break_ignored = true; }
  bool IsTerminal() const override { return false; }

  // Queues keys (bytes; an extended key as 0 followed by its code). Keys queued with
  // QueueKeys are "waiting" for KeyWaiting; the queue running dry means end of input.
  void QueueKeys(std::string_view keys);
  void QueueLine(std::string_view line);

  std::string output;           // every character written, in order
  std::string screen[25];       // what the screen shows, 80 columns a row
  uint8_t row = 0, col = 0;     // the cursor
  std::deque<int> keys;
  std::deque<std::string> lines;
  bool break_ignored = false;
  bool has_terminal = true;  // the process has a terminal to take a key from
  int flushes = 0;

 private:
  ExtendedKeyTracker extended_;
};

}  // namespace platform
