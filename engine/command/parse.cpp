// The parse of a command text: the dispatch loop that hands each command word to its handler,
// then the closing steps that check the combination of the commands given and derive the
// settings that depend on several of them.
#include <array>
#include <initializer_list>

#include "engine/command/command.h"
#include "engine/command/handlers.h"
#include "engine/command/keyword_tables.h"
#include "engine/command/tokenizer.h"

namespace engine {
namespace {

// Numbers of the members of the combination check (the file types follow from 25 on).
constexpr uint8_t kAddrNo = 2, kBypaNo = 4, kInclNo = 7, kKeyoNo = 8, kLimiNo = 9, kMergNo = 10,
                  kOpenNo = 11, kOmitNo = 12, kOrigNo = 13, kOutfNo = 14, kOutrNo = 15,
                  kRecoNo = 18, kSortNo = 19, kTagNo = 20;
constexpr uint8_t kMaxMemberNo = 52;

constexpr char kEndOfText = '\x1a';  // Ctrl-Z
constexpr uint16_t kPcbMaxKeyLength = 50;

constexpr uint8_t T(FileType t) { return FileTypeNumber(t); }

using PairTable = std::array<std::array<bool, kMaxMemberNo>, kMaxMemberNo>;

constexpr void Forbid(PairTable& table, uint8_t a, std::initializer_list<uint8_t> others) {
  for (uint8_t b : others) table[a][b] = table[b][a] = true;
}

// Every type except the ones listed.
constexpr void ForbidTypesExcept(PairTable& table, uint8_t a,
                                 std::initializer_list<FileType> allowed) {
  for (int t = 0; t < kFileTypeCount; ++t) {
    bool ok = false;
    for (FileType f : allowed) ok = ok || static_cast<int>(f) == t;
    if (!ok) Forbid(table, a, {kFileTypeNumbers[t]});
  }
}

constexpr PairTable MakeForbiddenPairs() {
  using F = FileType;
  PairTable table{};
  // Each record format excludes every other one, except that FIX and FE stand together.
  for (int a = 0; a < kFileTypeCount; ++a) {
    for (int b = 0; b < kFileTypeCount; ++b) {
      if (a != b) table[kFileTypeNumbers[a]][kFileTypeNumbers[b]] = true;
    }
  }
  table[T(F::kFix)][T(F::kFe)] = table[T(F::kFe)][T(F::kFix)] = false;

  Forbid(table, kAddrNo,
         {kKeyoNo, kMergNo, kOutrNo, T(F::kDbi), T(F::kDb3), T(F::kC2i), T(F::kMi2), T(F::kRip),
          T(F::kCi)});
  Forbid(table, kBypaNo,
         {kMergNo, T(F::kBt), T(F::kRus), T(F::kCr), T(F::kCs), T(F::kDbi), T(F::kDb3), T(F::kFus),
          T(F::kMs), T(F::kRv), T(F::kLus), T(F::kC2i), T(F::kCvs), T(F::kMi2), T(F::kRip),
          T(F::kMv), T(F::kLgp), T(F::kCi)});
  Forbid(table, kInclNo, {kMergNo, kOmitNo});
  Forbid(table, kKeyoNo,
         {kMergNo, kOutrNo, T(F::kRus), T(F::kDbi), T(F::kDb3), T(F::kFus), T(F::kPcb), T(F::kTab),
          T(F::kC2i), T(F::kMi2), T(F::kRip), T(F::kCi)});
  Forbid(table, kLimiNo, {kMergNo, T(F::kCr)});
  Forbid(table, kMergNo,
         {kOpenNo, kOmitNo, kOrigNo, kOutfNo, kSortNo, kTagNo, T(F::kBt), T(F::kDbi), T(F::kRip)});
  Forbid(table, kOutfNo, {kTagNo});
  ForbidTypesExcept(table, kOutfNo, {F::kBt, F::kFix, F::kFe});
  Forbid(table, kOutrNo,
         {T(F::kDbi), T(F::kDb3), T(F::kFus), T(F::kPcb), T(F::kTab), T(F::kLus), T(F::kC2i),
          T(F::kCi)});
  Forbid(table, kRecordLevelNumber,
         {kAddrNo, kBypaNo, kKeyoNo, kLimiNo, kMergNo, kOpenNo, kOrigNo, kOutfNo, kRecoNo});
  ForbidTypesExcept(table, kRecordLevelNumber, {F::kMs});
  ForbidTypesExcept(table, kRecoNo, {F::kFe});
  Forbid(table, kTagNo, {T(F::kBt), T(F::kRip)});
  return table;
}

constexpr PairTable kForbiddenPairs = MakeForbiddenPairs();

// The commands of the combination check, in the order of their numbers.
constexpr std::array<Command, 14> kCheckedCommands = {
    Command::kAddr, Command::kBypa, Command::kIncl, Command::kKeyo, Command::kLimi,
    Command::kMerg, Command::kOpen, Command::kOmit, Command::kOrig, Command::kOutf,
    Command::kOutr, Command::kReco, Command::kSort, Command::kTag,
};

// The combination check, the first of the closing steps: the first forbidden pair of given
// members, taken in the order of their numbers, fails with 10000 + 100 * first + second.
bool CheckCombination(WorkArea& ctx) {
  const SortSettings& s = ctx.settings;
  std::array<uint8_t, kCheckedCommands.size() + 1 + kFileTypeCount> members{};
  size_t n = 0;
  for (Command c : kCheckedCommands) {
    // The record-level entry sits between OUTR (15) and RECO (18).
    if (c == Command::kReco && s.record_level) members[n++] = kRecordLevelNumber;
    if (s.Given(c)) members[n++] = CommandNumber(c);
  }
  for (int t = 0; t < kFileTypeCount; ++t) {
    if (s.file_type_given[t]) members[n++] = kFileTypeNumbers[t];
  }
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      if (kForbiddenPairs[members[i]][members[j]]) {
        return Fail(ctx, CombinationError(members[i], members[j]));
      }
    }
  }
  return true;
}

// The checks and derived settings that depend on several commands, in their fixed order: the
// first check that fails decides the status, and a setting derived earlier is seen by the
// checks after it (the implicit output lists, for instance, come before the MI2 default).
bool RunClosingSteps(WorkArea& ctx) {
  SortSettings& s = ctx.settings;
  if (!CheckCombination(ctx)) return false;
  if (s.Has(FileType::kPcb)) {
    for (int k = 0; k < s.key_count; ++k) {
      if (s.keys[k].length > kPcbMaxKeyLength) return Fail(ctx, Status::kPcbKeyTooLong);
    }
  }
  if (s.alternate_collation && !s.Given(Command::kAlts)) {
    return Fail(ctx, Status::kAltSeqMissing);
  }
  if (s.record_level && s.Given(Command::kSort) && s.Given(Command::kOutr)) {
    return Fail(ctx, Status::kRecordLevelSortOutrec);
  }
  // Without SORT the filter would release records while the caller is still passing them.
  if (s.record_level && !s.Given(Command::kSort) &&
      (s.Given(Command::kDupo) || s.Given(Command::kDupe) || s.Given(Command::kDupi) ||
       s.Given(Command::kDups))) {
    return Fail(ctx, Status::kRecordLevelDupWithoutSort);
  }
  if (s.header_from_record_length) s.header_length = s.record_length;
  if (s.Given(Command::kSum) && !CloseSum(ctx)) return false;
  if (s.Given(Command::kAddr) || s.Given(Command::kKeyo)) CloseAddressNeeds(ctx);
  if (s.Given(Command::kReco) && !s.TypeGiven(FileType::kFe)) {
    s.file_type = FileType::kFix;
    s.file_type_given[static_cast<int>(FileType::kFix)] = true;
  }
  if (s.TypeGiven(FileType::kFe) && !s.Given(Command::kReco)) {
    return Fail(ctx, Status::kFeWithoutReco);
  }
  if (s.Has(FileType::kC2i) || s.Has(FileType::kCi)) CloseImplicitC2iCi(ctx);
  if (s.Given(Command::kAddr)) CloseImplicitAddr(ctx);
  if (s.Given(Command::kKeyo) && !CloseImplicitKeyo(ctx)) return false;
  if (s.Has(FileType::kMi2) && !s.Given(Command::kOutr)) CloseImplicitMi2(ctx);
  if (s.Given(Command::kOutf)) {
    s.header_length = 0;
    s.header_retained = true;
    s.header_skip = true;
  }
  if (s.field_reference && s.Given(Command::kTag)) {
    return Fail(ctx, Status::kTagFieldReference);
  }
  if (s.Given(Command::kMerg) && (s.need_rrn || s.need_rba)) {
    return Fail(ctx, Status::kMergeNeedsAddresses);
  }
  return true;
}

}  // namespace

bool ParseCommandText(WorkArea& ctx) {
  ctx.scan = Scanner{};
  ctx.scan.text = ctx.request != nullptr ? ctx.request->command : std::string_view{};
  ctx.settings.alternate_collation = false;
  Token token;
  while (NextToken(ctx.scan, ctx.settings.quote, &token)) {
    // A word beginning with Ctrl-Z ends the text; whatever follows is ignored.
    if (!token.text.empty() && token.text[0] == kEndOfText) break;
    // A failure from here to the end of the word's clause is the word's.
    ctx.failure = {token.text, token.start, true};
    int code = 0;
    if (!Lookup(KeywordTable::kCommands, token.text, &code)) {
      return Fail(ctx, Status::kUnknownCommand);
    }
    // LIMI and LAST share one flag; FILE is recorded by the flag of its file type.
    const Command command = static_cast<Command>(code);
    if (command == Command::kLast) {
      ctx.settings.SetGiven(Command::kLimi);
    } else if (command != Command::kFile) {
      ctx.settings.SetGiven(command);
    }
    if (!kCommandHandlers[code](ctx)) return false;
  }
  ctx.failure = {};
  return RunClosingSteps(ctx);
}

}  // namespace engine
