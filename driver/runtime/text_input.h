// Field input from a text file as the language run time reads it: comma-separated fields, a
// field in double quotes taken without them, CR LF line ends, stray LF and NUL bytes dropped,
// Ctrl-Z as the end of the file.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"

namespace driver {

inline constexpr char kCtrlZ = 26;  // the end of a text file

class TextInputFile {
 public:
  // Opens an existing file for reading; throws RunError ("File not found", ...).
  TextInputFile(platform::Dos& dos, std::string_view name);
  ~TextInputFile();
  TextInputFile(const TextInputFile&) = delete;
  TextInputFile& operator=(const TextInputFile&) = delete;

  // True when no byte is left or the next byte is Ctrl-Z.
  bool AtEnd();
  // Reads the next field. Leading blanks are skipped; a field in double quotes ends at the
  // next quote (what follows up to the comma or line end is skipped); any other field ends at
  // a comma or a line end, keeping its blanks. Throws RunError("Input past end of file") when
  // the field would start at the end of the file.
  std::string ReadField();
  // The same into *value, whose room is kept from one field to the next.
  void ReadField(std::string* value);
  void Close();

 private:
  struct FreeBytes {
    void operator()(char* p) const { std::free(p); }
  };

  // The next byte, or -1 at the end (Ctrl-Z counts as the end).
  int Peek() {
    if (position_ < size_) {
      const char c = data_.get()[position_];
      if (c != '\0' && c != '\n' && c != kCtrlZ) return static_cast<unsigned char>(c);
    }
    return PeekDropping();
  }
  // Peek where the next byte is one that is dropped, or Ctrl-Z, or there is none.
  int PeekDropping();
  void Advance() { ++position_; }
  // Consumes the end of a field: a comma, or CR with the LF after it.
  void EndField();

  platform::Dos& dos_;
  platform::Handle handle_ = 0;
  bool open_ = false;
  // The whole file: the lists are small text files. Its room grows by realloc, which moves a
  // large block by remapping it rather than copying it.
  std::unique_ptr<char, FreeBytes> data_;
  size_t size_ = 0;
  size_t position_ = 0;
  bool after_comma_ = false;  // the last field ended at a comma
};

}  // namespace driver
