// Field input from a text file as the language run time reads it: comma-separated fields, a
// field in double quotes taken without them, CR LF line ends, stray LF and NUL bytes dropped,
// Ctrl-Z as the end of the file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"

namespace driver {

inline constexpr char kCtrlZ = 26;  // the end of a text file

// The file is read in blocks of 65,536 bytes, one after the other as the fields are taken, so
// that a list of any size needs one block of memory.
class TextInputFile {
 public:
  // Opens an existing file for reading and reads its first block; throws RunError ("File not
  // found", ...).
  TextInputFile(platform::Dos& dos, std::string_view name);
  ~TextInputFile();
  TextInputFile(const TextInputFile&) = delete;
  TextInputFile& operator=(const TextInputFile&) = delete;

  // True when no byte is left or the next byte is Ctrl-Z.
  bool AtEnd();
  // Reads the next field. Leading blanks are skipped; a field in double quotes ends at the
  // next quote (what follows up to the comma or line end is skipped); any other field ends at
  // a comma or a line end, keeping its blanks. Throws RunError("Input past end of file") when
  // the field would start at the end of the file, and the run time's message when a block
  // cannot be read.
  std::string ReadField();
  // The same into *value, whose room is kept from one field to the next.
  void ReadField(std::string* value);
  // Takes the next `count` fields in one step where they are the rest of a line of this
  // block, plain as they stand: no field starts with a blank or a quote, none holds a byte
  // that is dropped or ends the file, and the last one ends in CR LF. The views hold what
  // count calls of ReadField would give (good until the next read of a field), and the file
  // is where they would leave it. False, with nothing taken, for any other line.
  bool TakePlainLine(std::string_view* fields, int count);
  void Close();
  // True once a read of the file has failed (the error went out as a RunError).
  bool ReadFailed() const { return read_failed_; }

 private:
  // The next byte, or -1 at the end (Ctrl-Z counts as the end).
  int Peek() {
    if (position_ < size_) {
      const char c = data_[position_];
      if (c != '\0' && c != '\n' && c != kCtrlZ) return static_cast<unsigned char>(c);
    }
    return PeekDropping();
  }
  // Peek where the next byte is one that is dropped, or Ctrl-Z, or there is none in the block.
  int PeekDropping();
  void Advance() { ++position_; }
  // A byte at position_: true when the block has one or the next block brings one.
  bool Available() { return position_ < size_ || ReadBlock(); }
  // Reads the next block behind what is left of this one (the byte before position_ stays, for
  // the LF after a CR); false at the end of the file.
  bool ReadBlock();
  // Consumes the end of a field: a comma, or CR with the LF after it.
  void EndField();

  platform::Dos& dos_;
  platform::Handle handle_ = 0;
  bool open_ = false;
  bool last_block_ = false;  // a read came up short: the file ends behind the block
  bool read_failed_ = false;
  std::vector<char> data_;    // the block, from one byte before the position on
  size_t size_ = 0;           // bytes of data_ that hold the file
  size_t position_ = 0;       // in data_; 0 only at the start of the file
  bool after_comma_ = false;  // the last field ended at a comma
};

}  // namespace driver
