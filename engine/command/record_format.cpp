// FILE, DELI, APOS, RECO and BYPA: the record format of the inputs, its arguments, the field
// delimiter, the quote character of the command text and the header to skip. FILE reads the
// arguments of every type whose flag is on (FIX first), not only of the type just named.
#include <algorithm>

#include "engine/command/arguments.h"
#include "engine/command/handlers.h"
#include "engine/command/keyword_tables.h"

namespace engine {
namespace {

SortStatus FileTypeError(FileType t) { return ArgumentError(FileTypeNumber(t)); }

// FIX: the record length.
bool ReadFixArguments(WorkArea& ctx) {
  if (!NextNumber16(ctx, &ctx.settings.record_length)) {
    return Fail(ctx, FileTypeError(FileType::kFix));
  }
  return true;
}

// FE: the end-of-file character, Ctrl-Z when the parenthesis closes at once.
bool ReadFeArguments(WorkArea& ctx) {
  if (ClosingParenthesis(ctx.scan)) {
    ctx.settings.eof_char = kEndOfFileMark;
    return true;
  }
  uint16_t value = 0;
  if (!NextNumber16(ctx, &value)) return Fail(ctx, FileTypeError(FileType::kFe));
  ctx.settings.eof_char = static_cast<uint8_t>(value);
  return true;
}

// Stores a text argument in a field of N bytes; false when it is longer.
template <typename T, size_t N>
bool StoreText(std::string_view text, std::array<T, N>& field, uint16_t* length) {
  if (text.size() > N) return false;
  field.fill(0);
  std::copy(text.begin(), text.end(), field.begin());
  *length = static_cast<uint16_t>(text.size());
  return true;
}

// BT: owner name, record-length limit, key number, starting and ending key value; each may be
// left off together with all after it.
bool ReadBtArguments(WorkArea& ctx) {
  SortSettings& s = ctx.settings;
  const SortStatus error = FileTypeError(FileType::kBt);
  s.tag_count = 1000;
  Token token;
  if (ClosingParenthesis(ctx.scan)) return true;
  if (!NextArg(ctx, &token) || !StoreText(token.text, s.bt_owner, &s.bt_owner_length)) {
    return Fail(ctx, error);
  }
  if (ClosingParenthesis(ctx.scan)) return true;
  if (!NextNumber16(ctx, &s.tag_count)) return Fail(ctx, error);
  if (ClosingParenthesis(ctx.scan)) return true;
  uint16_t key_number = 0;
  if (!NextNumber16(ctx, &key_number)) return Fail(ctx, error);
  s.bt_key_number = static_cast<uint8_t>(key_number);
  s.bt_key_given = true;
  if (ClosingParenthesis(ctx.scan)) return true;
  if (!NextArg(ctx, &token)) return Fail(ctx, error);
  if (!token.text.empty() && !StoreText(token.text, s.bt_start_key, &s.bt_start_key_length)) {
    return Fail(ctx, error);
  }
  s.bt_end_key.fill(255);
  s.bt_end_key_length = static_cast<uint16_t>(s.bt_end_key.size());
  if (ClosingParenthesis(ctx.scan)) return true;
  if (!NextArg(ctx, &token)) return Fail(ctx, error);
  if (token.text.empty()) return true;
  if (!StoreText(token.text, s.bt_end_key, &s.bt_end_key_length)) return Fail(ctx, error);
  return true;
}

// DB3: an M word asks for the result memory files; any other word is read and ignored.
bool ReadDb3Arguments(WorkArea& ctx) {
  if (ClosingParenthesis(ctx.scan)) return true;
  Token token;
  if (!NextArg(ctx, &token)) return Fail(ctx, FileTypeError(FileType::kDb3));
  if (!token.text.empty() && (token.text[0] == 'M' || token.text[0] == 'm')) {
    ctx.settings.memory_files = true;
  }
  return true;
}

// One parenthesised list of 1 to 16 byte values.
bool ReadByteList(WorkArea& ctx, std::array<uint8_t, 16>& bytes, uint16_t* count) {
  if (!OpeningParenthesis(ctx.scan)) return false;
  uint16_t n = 0;
  do {
    uint16_t value = 0;
    if (n == bytes.size() || !NextNumber16(ctx, &value)) return false;
    bytes[n++] = static_cast<uint8_t>(value);
  } while (!ClosingParenthesis(ctx.scan));
  *count = n;
  return true;
}

// GP and LGP: the terminator list, the end-of-file list and an optional output number.
bool ReadGpArguments(WorkArea& ctx) {
  SortSettings& s = ctx.settings;
  const SortStatus error = FileTypeError(FileType::kGp);
  if (!ReadByteList(ctx, s.terminator, &s.terminator_count) ||
      !ReadByteList(ctx, s.eof_bytes, &s.eof_count)) {
    return Fail(ctx, error);
  }
  if (ClosingParenthesis(ctx.scan)) return true;
  if (!NextNumber16(ctx, &s.gp_output_number)) return Fail(ctx, error);
  return true;
}

}  // namespace

bool HandleFile(WorkArea& ctx) {
  SortSettings& s = ctx.settings;
  s.file_type_given[static_cast<int>(FileType::kTxt)] = false;
  int index = 0;
  if (!NextKeyword(ctx, KeywordTable::kFileTypes, &index)) {
    return Fail(ctx, Status::kFileTypeUnknown);
  }
  s.file_type = static_cast<FileType>(index);
  s.file_type_given[index] = true;
  // An earlier FILE's flag stays on, and its arguments are read again here.
  if (s.TypeGiven(FileType::kFix)) return ReadFixArguments(ctx);
  if (s.TypeGiven(FileType::kFe)) return ReadFeArguments(ctx);
  if (s.TypeGiven(FileType::kBt)) return ReadBtArguments(ctx);
  if (s.TypeGiven(FileType::kDb3) && !ReadDb3Arguments(ctx)) return false;
  if (s.TypeGiven(FileType::kGp) || s.TypeGiven(FileType::kLgp)) return ReadGpArguments(ctx);
  return true;
}

bool HandleDeli(WorkArea& ctx) {
  uint16_t value = 0;
  if (!OpeningParenthesis(ctx.scan) || !NextNumber16(ctx, &value)) {
    return Fail(ctx, ArgumentError(CommandNumber(Command::kDeli)));
  }
  ctx.settings.delimiter = static_cast<uint8_t>(value);
  return true;
}

// Literals after APOS are quoted with the apostrophe; those before it keep the double quote.
bool HandleApos(WorkArea& ctx) {
  ctx.settings.quote = kApostrophe;
  return true;
}

// The record length; the FileType becomes FIX at the end of the parse unless FE is given.
bool HandleReco(WorkArea& ctx) {
  SortSettings& s = ctx.settings;
  s.file_type_given[static_cast<int>(FileType::kTxt)] = false;
  if (!OpeningParenthesis(ctx.scan) || !NextNumber16(ctx, &s.record_length)) {
    return Fail(ctx, ArgumentError(CommandNumber(Command::kReco)));
  }
  return true;
}

// Without arguments the header is one record long and is retained; with them, a length and
// D (drop) or R (retain). A negative length is refused: it would skip no sensible header.
bool HandleBypa(WorkArea& ctx) {
  SortSettings& s = ctx.settings;
  s.header_skip = true;
  s.header_retained = true;
  s.header_from_record_length = false;
  if (!OpeningParenthesis(ctx.scan)) {
    s.header_from_record_length = true;
    return true;
  }
  const SortStatus error = ArgumentError(CommandNumber(Command::kBypa));
  int32_t length = 0;
  if (!NextNumber32(ctx, &length) || length < 0) return Fail(ctx, error);
  s.header_length = static_cast<uint32_t>(length);
  int disposition = 0;
  if (!NextKeyword(ctx, KeywordTable::kHeaderDisposition, &disposition)) return Fail(ctx, error);
  if (disposition == 0) s.header_retained = false;
  return true;
}

}  // namespace engine
