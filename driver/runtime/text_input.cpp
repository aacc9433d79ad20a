// Field input from text files.
#include "driver/runtime/text_input.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "driver/runtime/run_error.h"

namespace driver {

namespace {
constexpr uint32_t kReadSize = 65536;

// A byte that is part of an unquoted field as it stands: not a field or line end, and none of
// the bytes that are dropped or end the file.
bool IsPlain(char c) { return c != ',' && c != '\r' && c != '\n' && c != '\0' && c != kCtrlZ; }

// Where the run of plain bytes from `at` ends: at the first byte that is not plain, or at size.
size_t PlainRunEnd(const char* data, size_t at, size_t size) {
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  const __m128i eof = _mm_set1_epi8(kCtrlZ);
  for (; at + 16 <= size; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_cmpeq_epi8(v, cr)),
                     _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, nul)),
                                  _mm_cmpeq_epi8(v, eof)));
    if (const int bits = _mm_movemask_epi8(hit); bits != 0) return at + __builtin_ctz(bits);
  }
#endif
  while (at < size && IsPlain(data[at])) ++at;
  return at;
}
}  // namespace

TextInputFile::TextInputFile(platform::Dos& dos, std::string_view name)
    : dos_(dos), data_(kReadSize + 1) {
  ThrowOnDosError(dos_.Open(name, 0, &handle_));
  open_ = true;
  try {
    (void)ReadBlock();
  } catch (...) {
    // The file is given back: no object is left to close it.
    (void)dos_.Close(handle_);
    throw;
  }
}

bool TextInputFile::ReadBlock() {
  if (last_block_ || !open_) return false;
  const size_t keep = position_ > 0 ? 1 : 0;
  if (keep != 0) data_[0] = data_[position_ - 1];
  position_ = keep;
  size_ = keep;
  uint32_t got = 0;
  const uint16_t error = dos_.Read(handle_, data_.data() + size_, kReadSize, &got);
  if (error != platform::DosError::kNone) {
    read_failed_ = true;
    last_block_ = true;
    ThrowOnDosError(error);
  }
  size_ += got;
  if (got < kReadSize) last_block_ = true;
  return got > 0;
}

TextInputFile::~TextInputFile() {
  if (open_) dos_.Close(handle_);
}

void TextInputFile::Close() {
  if (!open_) return;
  open_ = false;
  ThrowOnDosError(dos_.Close(handle_));
}

int TextInputFile::PeekDropping() {
  // LF bytes that do not follow a CR, and NUL bytes, are dropped wherever they stand.
  while (Available()) {
    const char c = data_[position_];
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
    if (Available() && data_[position_] == '\n') Advance();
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
  const char* data = data_.data();  // the block's room stays where it is
  if (c == '"') {
    Advance();
    // Inside quotes every byte but Ctrl-Z and the closing quote belongs to the value; NUL bytes
    // are dropped.
    while (Available() && data[position_] != '"' && data[position_] != kCtrlZ) {
      size_t end = position_;
      while (end < size_ && data[end] != '"' && data[end] != kCtrlZ && data[end] != '\0') ++end;
      value->append(data + position_, end - position_);
      position_ = end;
      if (position_ < size_ && data[position_] == '\0') ++position_;
    }
    if (Available() && data[position_] == '"') ++position_;
    for (c = Peek(); c >= 0 && c != ',' && c != '\r'; c = Peek()) Advance();
  } else {
    for (; c >= 0 && c != ',' && c != '\r'; c = Peek()) {
      // A run of plain bytes in one step; the others one at a time, as Peek finds them.
      const size_t end = PlainRunEnd(data, position_, size_);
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

bool TextInputFile::TakePlainLine(std::string_view* fields, int count) {
  const char* data = data_.data();
  size_t at = position_;
  for (int i = 0; i < count; ++i) {
    if (at >= size_ || data[at] == ' ' || data[at] == '"') return false;
    const size_t end = PlainRunEnd(data, at, size_);
    if (end >= size_) return false;
    fields[i] = std::string_view(data + at, end - at);
    if (i + 1 < count) {
      if (data[end] != ',') return false;
      at = end + 1;
    } else {
      if (data[end] != '\r' || end + 1 >= size_ || data[end + 1] != '\n') return false;
      at = end + 2;
    }
  }
  position_ = at;
  after_comma_ = false;
  return true;
}

}  // namespace driver
