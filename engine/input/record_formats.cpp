// The tables of the 24 record formats, indexed by the FileType: the RecordReader and the
// HeaderCheck of each. Also the per-file reader state and the completion of an unterminated
// last text line.
#include "engine/input/record_formats.h"

#include <array>
#include <cstring>

namespace engine {
namespace {

using formats::HeaderCheckFn;
using formats::RecordReaderFn;

// BT files are read through the record manager, never by the reading phase or the merge.
ReaderResult ReadBt(WorkArea&, const uint8_t*, uint32_t, bool) { return formats::EndMark(0); }

constexpr std::array<RecordReaderFn, kFileTypeCount> kReaders = {
    ReadBt,                 // BT
    formats::ReadRus,       // RUS
    formats::ReadFixed,     // CR
    formats::ReadCs,        // CS
    formats::ReadFixedEof,  // DBI
    formats::ReadFixedEof,  // DB3
    formats::ReadFixed,     // FIX
    formats::ReadFixedEof,  // FE
    formats::ReadFus,       // FUS
    formats::ReadMs,        // MS
    formats::ReadPcb,       // PCB
    formats::ReadTxt,       // TXT
    formats::ReadTxt,       // TAB
    formats::ReadGp,        // GP
    formats::ReadRv,        // RV
    formats::ReadLus,       // LUS
    formats::ReadC2i,       // C2I
    formats::ReadCvs,       // CVS
    formats::ReadMi2,       // MI2
    formats::ReadRip,       // RIP
    formats::ReadMv,        // MV
    formats::ReadLgp,       // LGP
    formats::ReadFtx,       // FTX
    formats::ReadC2i,       // CI
};

// Formats without a header have nothing to check.
constexpr std::array<HeaderCheckFn, kFileTypeCount> kHeaderChecks = {
    nullptr,                  // BT
    nullptr,                  // RUS
    formats::CheckCrHeader,   // CR
    nullptr,                  // CS
    formats::CheckDbiHeader,  // DBI
    formats::CheckDb3Header,  // DB3
    nullptr,                  // FIX
    nullptr,                  // FE
    formats::CheckFusHeader,  // FUS
    nullptr,                  // MS
    nullptr,                  // PCB
    nullptr,                  // TXT
    nullptr,                  // TAB
    nullptr,                  // GP
    formats::CheckRvHeader,   // RV
    formats::CheckLusHeader,  // LUS
    formats::CheckC2iHeader,  // C2I
    formats::CheckCvsHeader,  // CVS
    formats::CheckMi2Header,  // MI2
    formats::CheckRipHeader,  // RIP
    nullptr,                  // MV
    formats::CheckLgpHeader,  // LGP
    formats::CheckFtxHeader,  // FTX
    nullptr,                  // CI
};

constexpr uint8_t kCrLf[2] = {'\r', '\n'};

}  // namespace

ReaderResult ReadRecord(WorkArea& ctx, const uint8_t* p, uint32_t available, bool merge_mode) {
  return kReaders[static_cast<size_t>(ctx.settings.file_type)](ctx, p, available, merge_mode);
}

void ResetReaderState(WorkArea& ctx) {
  ctx.input.rip_block_offset = 0;
  ctx.input.at_file_end = false;
}

uint16_t CompleteLastLine(const WorkArea& ctx, const uint8_t* p, uint32_t available,
                          uint8_t* completion) {
  const SortSettings& s = ctx.settings;
  const uint8_t* term = nullptr;
  uint32_t t = 0;
  switch (s.file_type) {
    case FileType::kPcb: {
      // Zero bytes alone are the fill in front of a line that never came.
      uint32_t i = 0;
      while (i < available && p[i] == 0) ++i;
      if (i == available) return 0;
      term = kCrLf;
      t = 2;
      break;
    }
    case FileType::kTxt:
    case FileType::kTab:
      term = kCrLf;
      t = 2;
      break;
    case FileType::kGp:
      term = s.terminator.data();
      t = s.terminator_count;
      break;
    default:
      return 0;
  }
  if (available == 0 || t == 0) return 0;
  // A line that already ends in the start of its terminator gets only the rest of it.
  uint32_t have = t - 1 < available ? t - 1 : available;
  while (have > 0 && std::memcmp(p + available - have, term, have) != 0) --have;
  std::memcpy(completion, term + have, t - have);
  return static_cast<uint16_t>(t - have);
}

bool CheckHeader(WorkArea& ctx) {
  const HeaderCheckFn check = kHeaderChecks[static_cast<size_t>(ctx.settings.file_type)];
  return check == nullptr || check(ctx);
}

}  // namespace engine
