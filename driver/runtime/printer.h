// Printing as the language run time prints: items at the current column, numbers with a sign
// position and a trailing blank, 14-column print zones, column positioning and CR LF line
// ends. One Printer writes to the console, another to a text file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console/console.h"
#include "platform/dos/dos.h"

namespace driver {

inline constexpr int kLineWidth = 80;
inline constexpr int kZoneWidth = 14;

// A number as the run time prints it: a blank for zero and positive values or "-", the
// digits without leading zeros, and one blank ("1234" gives " 1234 ").
std::string FormatNumber(int64_t value);

class Printer {
 public:
  virtual ~Printer() = default;

  void Print(std::string_view text) { PutText(text); }
  void PrintNumber(int64_t value) { Print(FormatNumber(value)); }
  // The zone separator: moves to the next column of the form 1 + 14k, or starts a new line when
  // fewer than the blanks needed plus a whole zone remain on the line.
  void NextZone();
  // Column positioning: writes blanks until the next character goes to column n (from 1); a
  // line already past column n gets CR LF first, then n - 1 blanks.
  void MoveToColumn(int n);
  void EndLine() { Print("\r\n"); }

  // The column (from 1) that the next character goes to.
  virtual int Column() = 0;

 protected:
  virtual void Put(char c) = 0;
  // The characters of text as Put writes them one after the other; a printer that can take
  // them in one step does so.
  virtual void PutText(std::string_view text) {
    for (char c : text) Put(c);
  }
};

// Prints on the console; the column is the console's cursor, which the engine's phase messages
// move too.
class ConsolePrinter : public Printer {
 public:
  explicit ConsolePrinter(platform::Console& console) : console_(console) {}
  int Column() override;

 protected:
  void Put(char c) override { console_.Put(c); }

 private:
  platform::Console& console_;
};

// A text file created for output (replacing an old one), written through a buffer. Errors of
// the file services stop the program with the run time's message.
// Its writes are of a whole buffer of 4096 bytes each; the last one is of what is left.
class TextOutputFile : public Printer {
 public:
  TextOutputFile(platform::Dos& dos, std::string_view name);  // throws RunError
  ~TextOutputFile() override;
  TextOutputFile(const TextOutputFile&) = delete;
  TextOutputFile& operator=(const TextOutputFile&) = delete;

  int Column() override { return column_; }
  void Close();  // throws RunError
  // Closes and deletes the file, whatever was written to it; errors of either are not
  // reported (the caller is already stopping on another).
  void Discard();

 protected:
  void Put(char c) override;
  void PutText(std::string_view text) override;

 private:
  void FlushBuffer();

  platform::Dos& dos_;
  std::string name_;
  platform::Handle handle_ = 0;
  bool open_ = false;
  int column_ = 1;
  static constexpr size_t kBufferSize = 4096;
  char buffer_[kBufferSize];
  size_t fill_ = 0;  // bytes in buffer_
};

}  // namespace driver
