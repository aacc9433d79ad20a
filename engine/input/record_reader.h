// The record readers of the 24 formats: each finds the boundary of the next record in the bytes
// read so far, never looking past the bytes it is given. One reader and one header check per
// format family, behind tables indexed by the FileType.
#pragma once

#include <cstdint>

namespace engine {

struct WorkArea;

enum class ReadOutcome : uint8_t {
  kRecord,      // a record: bytes [skip, skip + length) of the given bytes, terminator included
  kIncomplete,  // the given bytes end before the record does
  kEndMark,     // the input ends here: the bytes from `skip` on are the end mark; `length`
                // bytes in front of it (from offset 0) are an unfinished record
};

struct ReaderResult {
  ReadOutcome outcome = ReadOutcome::kIncomplete;
  uint32_t skip = 0;     // bytes passed over before the record (PCB, MI2, RIP), or the offset
                         // of the end mark
  uint16_t length = 0;   // the record's length (kRecord), or the unfinished bytes (kEndMark)
  bool damaged = false;  // kEndMark only: the bytes at `skip` are no sound record (a length
                         // shorter than its own prefix, a record that no 16-bit length holds,
                         // a header value no record can follow); the caller may end the input
                         // there with status 216 or keep what was read so far
};

// Finds the next record in `available` bytes at p with the reader of the current FileType.
// merge_mode: the reader serves the merge (it reads work files and presorted inputs).
// The reader may keep per-file state in ctx.input (RIP block position and the like); call
// ResetReaderState when a new input file starts.
ReaderResult ReadRecord(WorkArea& ctx, const uint8_t* p, uint32_t available, bool merge_mode);
void ResetReaderState(WorkArea& ctx);

// At the end of an input file, the `available` bytes at p that the reader found incomplete (or
// that stand before an end mark) may be an unterminated last line. For the text formats
// (TXT, TAB, PCB, GP) returns the number of terminator bytes that complete it into a record
// and puts them into completion (at most 16); a line that ends in part of its terminator gets
// only the rest. Returns 0 when the bytes are no record (other formats, a PCB tail of zero
// bytes, nothing left).
uint16_t CompleteLastLine(const WorkArea& ctx, const uint8_t* p, uint32_t available,
                          uint8_t* completion);

}  // namespace engine
