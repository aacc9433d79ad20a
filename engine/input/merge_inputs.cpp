// The input side of a merge: the reads of a merge input's buffer and the records found in it.
// The merge keeps the handles and buffers; the readers and their state stay here.
#include <cstring>

#include "engine/input/input_files.h"
#include "engine/input/record_formats.h"
#include "engine/input/record_reader.h"
#include "platform/machine.h"

namespace engine {

bool ReadMergeInput(WorkArea& ctx, uint16_t handle, uint8_t* buffer, uint32_t count,
                    uint32_t* got) {
  if (ReadWithRetry(ctx, handle, buffer, count, got) != platform::DosError::kNone) {
    return Fail(ctx, Status::kMergeRead);
  }
  return true;
}

ReaderResult FindMergeRecord(WorkArea& ctx, const uint8_t* p, uint32_t available,
                             bool at_file_end) {
  ctx.input.at_file_end = at_file_end;
  return ReadRecord(ctx, p, available, true);
}

RecordEnds MergeRecordEnds(const WorkArea& ctx) {
  const SortSettings& s = ctx.settings;
  RecordEnds ends;
  switch (s.file_type) {
    case FileType::kFix:
    case FileType::kCr:
      if (s.record_length > 0) {
        ends.kind = RecordEnds::Kind::kFixed;
        ends.length = s.record_length;
      }
      break;
    case FileType::kTxt:
    case FileType::kTab:
      ends.kind = RecordEnds::Kind::kLines;
      ends.cr_lf = true;
      ends.end_mark = kEndOfFileMark;
      break;
    case FileType::kGp:
      // A line ends at the first terminator byte; an end-of-file byte of its own before it
      // ends the input.
      if (s.terminator_count == 1 && s.eof_count <= 1) {
        ends.kind = RecordEnds::Kind::kLines;
        ends.terminator = s.terminator[0];
        if (s.eof_count == 1 && s.eof_bytes[0] != s.terminator[0]) ends.end_mark = s.eof_bytes[0];
      }
      break;
    default:
      break;
  }
  return ends;
}

bool FindLineStarts(const RecordEnds& ends, const uint8_t* p, uint32_t n, uint32_t from,
                    uint32_t to, std::vector<uint32_t>* starts) {
  const uint8_t last = ends.cr_lf ? '\n' : ends.terminator;
  // Every line end is a record's end: from p[0] on, a line ends at the first CR LF (or
  // terminator), and the next starts behind it.
  uint32_t at = 0;
  if (from > 0) {
    uint32_t i = ends.cr_lf ? std::max<uint32_t>(from - 1, 1) : from - 1;
    for (;;) {
      const void* hit = i < n ? std::memchr(p + i, last, n - i) : nullptr;
      if (hit == nullptr) {
        starts->push_back(n);  // no record starts here
        return true;
      }
      i = static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - p);
      if (!ends.cr_lf || p[i - 1] == '\r') break;
      ++i;
    }
    at = i + 1;
  }
  const uint8_t first = ends.cr_lf ? '\r' : ends.terminator;
  const auto mark = static_cast<uint8_t>(ends.end_mark >= 0 ? ends.end_mark : first);
  const uint8_t* const end = p + n;
  while (at < to) {
    // The line at `at`, as the readers scan it.
    const uint8_t* scan = p + at;
    const uint8_t* line_end = nullptr;
    for (;;) {
      const uint8_t* hit = formats::FindEither(p, scan, end, first, mark);
      if (hit == end) break;
      if (*hit != first) return false;  // an end mark
      if (!ends.cr_lf) {
        line_end = hit + 1;
        break;
      }
      if (end - hit < 2) break;
      if (hit[1] == '\n') {
        line_end = hit + 2;
        break;
      }
      scan = hit + 1;
    }
    if (line_end == nullptr) break;  // the last line is not whole
    starts->push_back(at);
    at = static_cast<uint32_t>(line_end - p);
  }
  starts->push_back(at);
  return true;
}

}  // namespace engine
