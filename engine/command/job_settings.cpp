// The job settings: the alternate collating table, record limits, open mode, output-file kind,
// tag sort, work-file location and user character, the progress display, the terminate key,
// and the switches that take no arguments. VERB and TERM read the cursor while the text is
// parsed; TERM also has the break ignored from then on.
#include <algorithm>

#include "engine/command/arguments.h"
#include "engine/command/handlers.h"
#include "engine/command/keyword_tables.h"
#include "platform/machine.h"

namespace engine {
namespace {

SortStatus ErrorOf(Command c) { return ArgumentError(CommandNumber(c)); }

// "(" and then a 32-bit number; LIMI, LAST and ORIG keep its 32-bit pattern.
bool ReadParenthesisedNumber32(WorkArea& ctx, uint32_t* value) {
  int32_t number = 0;
  if (!OpeningParenthesis(ctx.scan) || !NextNumber32(ctx, &number)) return false;
  *value = static_cast<uint32_t>(number);
  return true;
}

// The user character becomes part of every work-file name: a wildcard, a path separator or a
// control character would make the names reach other files or other directories.
bool IsNameCharacter(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x20 && c != '*' && c != '?' && c != '/' && c != '\\' && c != ':';
}

constexpr size_t kAltSeqFileSize = 265;
constexpr uint8_t kAltSeqMark = 0xAC;  // first byte of every collating-table file

// Opens the named table file, reads its 265 bytes and checks the mark; the file is closed
// whatever happens.
bool LoadAltSeqFile(WorkArea& ctx, std::string_view name) {
  platform::Dos& dos = ctx.machine->dos();
  platform::Handle handle = 0;
  if (dos.Open(name, 0, &handle) != platform::DosError::kNone) return false;
  uint32_t got = 0;
  const uint16_t error = dos.Read(handle, ctx.settings.alt_seq_file.data(), kAltSeqFileSize, &got);
  (void)dos.Close(handle);
  return error == platform::DosError::kNone && got == kAltSeqFileSize &&
         ctx.settings.alt_seq_file[0] == kAltSeqMark;
}

}  // namespace

bool HandleAlts(WorkArea& ctx) {
  Token token;
  if (!OpeningParenthesis(ctx.scan) || !NextArg(ctx, &token)) {
    return Fail(ctx, ErrorOf(Command::kAlts));
  }
  // The name ends at the zero byte put behind it, or at one inside it.
  std::string_view name = token.text.substr(0, token.text.find('\0'));
  if (name.empty() || !LoadAltSeqFile(ctx, name)) return Fail(ctx, ErrorOf(Command::kAlts));
  return true;
}

bool HandleLimi(WorkArea& ctx) {
  if (!ReadParenthesisedNumber32(ctx, &ctx.settings.record_limit)) {
    return Fail(ctx, ErrorOf(Command::kLimi));
  }
  return true;
}

bool HandleOrig(WorkArea& ctx) {
  if (!ReadParenthesisedNumber32(ctx, &ctx.settings.first_record)) {
    return Fail(ctx, ErrorOf(Command::kOrig));
  }
  return true;
}

bool HandleOpen(WorkArea& ctx) {
  uint16_t mode = 0;
  if (!OpeningParenthesis(ctx.scan) || !NextNumber16(ctx, &mode) || mode > 255) {
    return Fail(ctx, ErrorOf(Command::kOpen));
  }
  ctx.settings.open_mode = static_cast<uint8_t>(mode);
  return true;
}

// The header settings of OUTF are made at the end of the parse.
bool HandleOutf(WorkArea& ctx) {
  SortSettings& s = ctx.settings;
  int kind = 0;
  if (!OpeningParenthesis(ctx.scan) || !NextKeyword(ctx, KeywordTable::kOutputFileKinds, &kind)) {
    return Fail(ctx, ErrorOf(Command::kOutf));
  }
  s.output_file_kind = static_cast<uint8_t>(kind);
  s.outf_kind_cr = true;  // CR is the only kind
  return true;
}

bool HandleTag(WorkArea& ctx) {
  SortSettings& s = ctx.settings;
  s.tag_count = 1000;
  if (OpeningParenthesis(ctx.scan) && !NextNumber16(ctx, &s.tag_count)) {
    return Fail(ctx, ErrorOf(Command::kTag));
  }
  return true;
}

bool HandleUser(WorkArea& ctx) {
  Token token;
  if (!OpeningParenthesis(ctx.scan) || !NextArg(ctx, &token) || token.text.empty() ||
      !IsNameCharacter(token.text[0])) {
    return Fail(ctx, ErrorOf(Command::kUser));
  }
  ctx.settings.user_char = token.text[0];
  return true;
}

// The directory is read with the file-name separators, so a closing parenthesis may end the
// token; it is dropped. A single letter is a drive, and a drive is only ever a letter; a
// directory gets its "\" unless it ends in ":" or "\" already. The result, separator
// included, must fit the 63 characters of the field.
bool HandleWork(WorkArea& ctx) {
  SortSettings& s = ctx.settings;
  const SortStatus error = ErrorOf(Command::kWork);
  if (!OpeningParenthesis(ctx.scan)) return Fail(ctx, error);
  ctx.scan.file_name_mode = true;
  Token token;
  if (!NextArg(ctx, &token)) return Fail(ctx, error);
  std::string_view dir = token.text;
  if (!dir.empty() && dir.back() == ')') dir.remove_suffix(1);
  // A zero byte would cut every work-file name short; an empty name would mean the root.
  if (dir.empty() || dir.find('\0') != std::string_view::npos) return Fail(ctx, error);
  // Only a letter names a drive: "1:" or "*:" in front would be taken as part of a file name
  // by some services and as a drive by others. Any other single character is a directory.
  const auto IsLetter = [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
  if (dir.size() >= 2 && dir[1] == ':' && !IsLetter(dir[0])) return Fail(ctx, error);
  char suffix = 0;
  if (dir.size() == 1 && IsLetter(dir[0])) {
    suffix = ':';
  } else if (dir.back() != ':' && dir.back() != '\\') {
    suffix = '\\';
  }
  const size_t length = dir.size() + (suffix != 0 ? 1 : 0);
  if (length > s.work_dir.size() - 1) return Fail(ctx, error);
  s.work_dir.fill('\0');
  std::copy(dir.begin(), dir.end(), s.work_dir.begin());
  if (suffix != 0) s.work_dir[dir.size()] = suffix;
  s.work_dir_length = static_cast<uint16_t>(length);
  return true;
}

// The messages go to the cursor position of the moment VERB is read, or to the row and
// column given; the cursor is put back there at the end of the call.
bool HandleVerb(WorkArea& ctx) {
  SortSettings& s = ctx.settings;
  ctx.machine->console().GetCursor(&s.saved_row, &s.saved_col);
  s.message_row = s.saved_row;
  s.message_col = s.saved_col;
  if (!OpeningParenthesis(ctx.scan)) return true;
  uint16_t row = 0, col = 0;
  if (!NextNumber16(ctx, &row) || !NextNumber16(ctx, &col)) {
    return Fail(ctx, ErrorOf(Command::kVerb));
  }
  s.message_row = static_cast<uint8_t>(row);
  s.message_col = static_cast<uint8_t>(col);
  return true;
}

// TERM(key[, extended] [, Y|N [, row, col]]): Escape without confirmation by default. The
// break is ignored from here on, for the rest of the process, so that only the terminate key
// stops a job.
bool HandleTerm(WorkArea& ctx) {
  SortSettings& s = ctx.settings;
  s.terminate_key = kEscapeKey;
  s.terminate_ext = 0;
  s.confirm = false;
  ctx.machine->console().IgnoreBreak();
  if (!OpeningParenthesis(ctx.scan)) return true;
  const SortStatus error = ErrorOf(Command::kTerm);
  uint16_t value = 0;
  if (!NextNumber16(ctx, &value)) return Fail(ctx, error);
  s.terminate_key = static_cast<uint8_t>(value);
  if (s.terminate_key == 0) {
    if (!NextNumber16(ctx, &value)) return Fail(ctx, error);
    s.terminate_ext = static_cast<uint8_t>(value);
  }
  if (ClosingParenthesis(ctx.scan)) return true;
  int answer = 0;
  if (!NextKeyword(ctx, KeywordTable::kYesNo, &answer)) return Fail(ctx, error);
  s.confirm = answer == 1;
  if (s.confirm) {
    ctx.machine->console().GetCursor(&s.saved_row, &s.saved_col);
    s.prompt_row = s.saved_row;
    s.prompt_col = s.saved_col;
  }
  if (ClosingParenthesis(ctx.scan)) return true;
  uint16_t row = 0, col = 0;
  if (!NextNumber16(ctx, &row) || !NextNumber16(ctx, &col)) return Fail(ctx, error);
  s.prompt_row = static_cast<uint8_t>(row);
  s.prompt_col = static_cast<uint8_t>(col);
  return true;
}

// The switches without arguments (EQUA, OVER, PAUS, 4BYT, NOEM, DISP, APPE): the dispatch has
// recorded the command, and whatever follows is the next command. EQUA leaves the equal-keys
// rule on, as it already is.
bool HandleSwitch(WorkArea&) { return true; }

}  // namespace engine
