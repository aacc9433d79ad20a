// Print zones, number form and column positioning of the run time, on the console and on text
// files.
#include "driver/runtime/printer.h"

#include <algorithm>
#include <cstring>

#include "driver/runtime/run_error.h"

namespace driver {

namespace {
// MoveToColumn cuts its padding from this run; a gap longer than the run takes several rounds.
constexpr std::string_view kBlanks =
    "                                                                ";
}  // namespace

std::string FormatNumber(int64_t value) {
  std::string text = value < 0 ? "-" : " ";
  // The negation is done unsigned because the most negative int64_t has no positive counterpart:
  // its magnitude, 2^63, fits only in uint64_t.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  text += std::to_string(magnitude);
  text += ' ';
  return text;
}

void Printer::NextZone() {
  int column = Column();
  // From column 19 this gives (18 / 14 + 1) * 14 + 1 = 29. A column that already starts a zone
  // moves on a whole zone, 15 to 29.
  int next = ((column - 1) / kZoneWidth + 1) * kZoneWidth + 1;
  int needed = next - column;
  int remaining = kLineWidth - column + 1;
  // At column 61 the next zone is 71: 10 blanks are needed and 20 columns remain, fewer than 10 +
  // 14, so the line ends.
  if (remaining < needed + kZoneWidth) {
    EndLine();
    return;
  }
  for (int i = 0; i < needed; ++i) Put(' ');
}

void Printer::MoveToColumn(int n) {
  if (n < 1) n = 1;
  if (Column() > n) EndLine();
  for (int column = Column(); column < n; column = Column()) {
    PutText(kBlanks.substr(0, std::min<size_t>(kBlanks.size(), static_cast<size_t>(n - column))));
  }
}

int ConsolePrinter::Column() {
  uint8_t row = 0, col = 0;
  console_.GetCursor(&row, &col);
  // The cursor's column counts from 0, print columns from 1.
  return col + 1;
}

void ThrowOnDosError(uint16_t dos_error) {
  if (dos_error != platform::DosError::kNone) throw RunError(MessageForDosError(dos_error));
}

void PrintRunError(platform::Console& console, const RunError& error) {
  console.Write(error.what());
  console.Write("\r\n");
  console.Flush();
}

const char* MessageForDosError(uint16_t dos_error) {
  namespace E = platform::DosError;
  // Codes without a case of their own become the device error. So would kNone, which is why
  // ThrowOnDosError tests for it first.
  switch (dos_error) {
    case E::kFileNotFound:
      return RunMessage::kFileNotFound;
    case E::kPathNotFound:
      return RunMessage::kPathNotFound;
    case E::kTooManyOpenFiles:
      return RunMessage::kTooManyFiles;
    case E::kAccessDenied:
    case E::kInvalidAccess:
      return RunMessage::kPathFileAccess;
    case E::kFileExists:
      return RunMessage::kFileExists;
    case E::kDiskFull:
      return RunMessage::kDiskFull;
    default:
      return RunMessage::kDeviceIo;
  }
}

TextOutputFile::TextOutputFile(platform::Dos& dos, std::string_view name) : dos_(dos), name_(name) {
  // A failed Create throws out of the constructor, so the destructor does not run and no handle is
  // closed.
  ThrowOnDosError(dos_.Create(name, 0, &handle_));
  open_ = true;
}

TextOutputFile::~TextOutputFile() {
  if (open_) dos_.Close(handle_);  // only after an error: the normal way out is Close
}

void TextOutputFile::Put(char c) {
  buffer_[fill_++] = c;
  if (c == '\n') {
    column_ = 1;
  } else if (c != '\r') {
    ++column_;
  }
  if (fill_ == kBufferSize) FlushBuffer();
}

void TextOutputFile::PutText(std::string_view text) {
  // The column: 1 after the last LF, and one more for every character after it but CR.
  const void* lf = text.empty() ? nullptr : memrchr(text.data(), '\n', text.size());
  // For "a\r\nbc" the LF is at 2, so counting starts at 3 and the column ends as 1 + 2 = 3.
  // Without an LF the whole text adds to the current column.
  const size_t from = lf != nullptr ? static_cast<const char*>(lf) - text.data() + 1 : 0;
  int after = static_cast<int>(text.size() - from);
  for (const char* p = text.data() + from, *end = text.data() + text.size();
       (p = static_cast<const char*>(std::memchr(p, '\r', end - p))) != nullptr; ++p) {
    --after;
  }
  column_ = (lf != nullptr ? 1 : column_) + after;
  // The buffer goes out each time it is full, as it does character by character.
  while (!text.empty()) {
    const size_t take = std::min(kBufferSize - fill_, text.size());
    std::memcpy(buffer_ + fill_, text.data(), take);
    fill_ += take;
    text.remove_prefix(take);
    if (fill_ == kBufferSize) FlushBuffer();
  }
}

void TextOutputFile::FlushBuffer() {
  if (fill_ == 0) return;
  uint32_t written = 0;
  uint16_t error = dos_.Write(handle_, buffer_, static_cast<uint32_t>(fill_), &written);
  ThrowOnDosError(error);
  // A write that reports no error but takes fewer bytes than asked counts as a full disk.
  if (written < fill_) throw RunError(RunMessage::kDiskFull);
  fill_ = 0;
}

void TextOutputFile::Close() {
  if (!open_) return;
  FlushBuffer();
  // Cleared before the handle is closed, so that a failing close is not repeated by the
  // destructor. If the flush throws, open_ stays true and the destructor or Discard still closes
  // the handle.
  open_ = false;
  ThrowOnDosError(dos_.Close(handle_));
}

// Bytes still in the buffer are dropped, not flushed. The deletion goes by name and is tried even
// when the file is already closed.
void TextOutputFile::Discard() {
  if (open_) (void)dos_.Close(handle_);
  open_ = false;
  (void)dos_.Delete(name_);
}

}  // namespace driver
