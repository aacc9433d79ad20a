// Field input from text files.
#include "driver/runtime/text_input.h"

#include "driver/runtime/run_error.h"

namespace driver {

namespace {
constexpr char kCtrlZ = 26;
constexpr uint32_t kReadSize = 65536;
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
  while (Peek() == ' ') Advance();
  int c = Peek();
  if (c < 0) {
    // A comma just before the end still has an empty field behind it.
    if (after_comma_) {
      after_comma_ = false;
      return {};
    }
    throw RunError(RunMessage::kInputPastEnd);
  }
  std::string value;
  if (c == '"') {
    Advance();
    // Inside quotes every byte but Ctrl-Z and the closing quote belongs to the value.
    while (position_ < data_.size() && data_[position_] != '"' && data_[position_] != kCtrlZ) {
      if (data_[position_] != '\0') value.push_back(data_[position_]);
      ++position_;
    }
    if (position_ < data_.size() && data_[position_] == '"') ++position_;
    for (c = Peek(); c >= 0 && c != ',' && c != '\r'; c = Peek()) Advance();
  } else {
    for (; c >= 0 && c != ',' && c != '\r'; c = Peek()) {
      value.push_back(static_cast<char>(c));
      Advance();
    }
  }
  EndField();
  return value;
}

}  // namespace driver
