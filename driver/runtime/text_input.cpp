// Field input from text files.
#include "driver/runtime/text_input.h"

#include "driver/runtime/run_error.h"

namespace driver {

namespace {
constexpr char kCtrlZ = 26;
constexpr uint32_t kReadSize = 65536;

// A byte that is part of an unquoted field as it stands: not a field or line end, and none of
// the bytes that are dropped or end the file.
bool IsPlain(char c) { return c != ',' && c != '\r' && c != '\n' && c != '\0' && c != kCtrlZ; }
}  // namespace

TextInputFile::TextInputFile(platform::Dos& dos, std::string_view name) : dos_(dos) {
  ThrowOnDosError(dos_.Open(name, 0, &handle_));
  open_ = true;
  for (;;) {
    size_t old = data_.size();
    data_.resize(old + kReadSize);
    uint32_t got = 0;
    uint16_t error = dos_.Read(handle_, data_.data() + old, kReadSize, &got);
    data_.resize(old + got);
    ThrowOnDosError(error);
    if (got < kReadSize) break;
  }
}

TextInputFile::~TextInputFile() {
  if (open_) dos_.Close(handle_);
}

void TextInputFile::Close() {
  if (!open_) return;
  open_ = false;
  ThrowOnDosError(dos_.Close(handle_));
}

int TextInputFile::Peek() {
  // LF bytes that do not follow a CR, and NUL bytes, are dropped wherever they stand.
  while (position_ < data_.size()) {
    char c = data_[position_];
    if (c == '\0' || (c == '\n' && (position_ == 0 || data_[position_ - 1] != '\r'))) {
      ++position_;
      continue;
    }
    if (c == kCtrlZ) return -1;
    return static_cast<unsigned char>(c);
  }
  return -1;
}

bool TextInputFile::AtEnd() { return Peek() < 0; }

void TextInputFile::EndField() {
  int c = Peek();
  after_comma_ = false;
  if (c == ',') {
    Advance();
    after_comma_ = true;
  } else if (c == '\r') {
    Advance();
    if (position_ < data_.size() && data_[position_] == '\n') Advance();
  }
}

std::string TextInputFile::ReadField() {
  std::string value;
  ReadField(&value);
  return value;
}

void TextInputFile::ReadField(std::string* value) {
  value->clear();
  while (Peek() == ' ') Advance();
  int c = Peek();
  if (c < 0) {
    // A comma just before the end still has an empty field behind it.
    if (after_comma_) {
      after_comma_ = false;
      return;
    }
    throw RunError(RunMessage::kInputPastEnd);
  }
  const char* data = data_.data();
  const size_t size = data_.size();
  if (c == '"') {
    Advance();
    // Inside quotes every byte but Ctrl-Z and the closing quote belongs to the value; NUL bytes
    // are dropped.
    while (position_ < size && data[position_] != '"' && data[position_] != kCtrlZ) {
      size_t end = position_;
      while (end < size && data[end] != '"' && data[end] != kCtrlZ && data[end] != '\0') ++end;
      value->append(data + position_, end - position_);
      position_ = end;
      if (position_ < size && data[position_] == '\0') ++position_;
    }
    if (position_ < size && data[position_] == '"') ++position_;
    for (c = Peek(); c >= 0 && c != ',' && c != '\r'; c = Peek()) Advance();
  } else {
    for (; c >= 0 && c != ',' && c != '\r'; c = Peek()) {
      // A run of plain bytes in one step; the others one at a time, as Peek finds them.
      size_t end = position_;
      while (end < size && IsPlain(data[end])) ++end;
      if (end > position_) {
        value->append(data + position_, end - position_);
        position_ = end;
        continue;
      }
      value->push_back(static_cast<char>(c));
      Advance();
    }
  }
  EndField();
}

}  // namespace driver
