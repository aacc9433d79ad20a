// What the input folder offers the other folders: the header steps and the reading phase of
// the run sequence, the names of the input list, and the reading of merge inputs (the merge
// owns their handles and buffers; input finds the records in them). Field location, which
// every phase uses, has a header of its own (field_locate.h).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/state/work_area.h"

namespace engine {

// --- the run sequence ---

// The header check of the FileType: reads the first input's header and sets the format's
// settings (record length, header length, prefix width, format byte); formats without a
// header have nothing to check.
[[nodiscard]] bool CheckHeader(WorkArea& ctx);
// Copies the first input's header into the HeaderFile, which keeps it until the output exists.
[[nodiscard]] bool RetainHeader(WorkArea& ctx);
// Removes the HeaderFile, at termination on status 0 (320).
[[nodiscard]] bool DeleteHeaderFile(WorkArea& ctx);
// The reading phase: one memory load of input records read into the storage chunks and
// described in the RecordTable, in input order; ctx.frame.end_of_input is set after the last.
[[nodiscard]] bool ReadMemoryLoad(WorkArea& ctx);

// --- the input list ---

// The first name of the request's input list, and the name after the last one taken. The
// list is read with the token scanner in file-name mode (blank, comma, "+", tab, CR and LF
// separate; "[...]" is skipped; a name may be quoted with the command's quote character); the
// position is kept in ctx.input, so other texts may be tokenized in between. False: no
// (further) name; no status is set. The view lies inside the request's input list.
[[nodiscard]] bool FirstInputName(WorkArea& ctx, std::string_view* name);
[[nodiscard]] bool NextInputName(WorkArea& ctx, std::string_view* name);

// --- the inputs of a merge (all open at once, their handles and buffers kept by the merge) ---

enum class ReadOutcome : uint8_t {
  kRecord,      // a record: bytes [skip, skip + length) of the given bytes, terminator included
  kIncomplete,  // the given bytes end before the record does
  kEndMark,     // the input ends here: the bytes from `skip` on are the end mark; `length`
                // bytes in front of it (from offset 0) are an unfinished record
};

// Eight bytes, so that a reader hands it back in one register.
struct ReaderResult {
  ReadOutcome outcome = ReadOutcome::kIncomplete;
  bool damaged = false;  // kEndMark only: the bytes at `skip` are no sound record (a length
                         // shorter than its own prefix, a record that no 16-bit length holds,
                         // a header value no record can follow); the caller may end the input
                         // there with status 216 or keep what was read so far
  uint16_t length = 0;   // the record's length (kRecord), or the unfinished bytes (kEndMark)
  uint32_t skip = 0;     // bytes passed over before the record (PCB, MI2, RIP), or the offset
                         // of the end mark
};
static_assert(sizeof(ReaderResult) == 8);

// Opens the named input of a merge job with the open mode of the settings, failing with 229
// when it cannot be opened (also a name longer than kMaxFileName), and positions it past the
// header skip (227, the file closed again). The reader state of ctx.input is not touched.
[[nodiscard]] bool OpenMergeInput(WorkArea& ctx, std::string_view name, uint16_t* handle);
// Reads up to count bytes of a merge input from where it stands; *got < count only at its
// end. A read refused with DOS error 5 is tried again while the retry budget lasts; a failed
// read is 313.
[[nodiscard]] bool ReadMergeInput(WorkArea& ctx, uint16_t handle, uint8_t* buffer,
                                  uint32_t count, uint32_t* got);
// Clears the record readers' per-file state (kept in ctx.input): when an input file starts,
// and when a merge pass starts.
void ResetReaderState(WorkArea& ctx);
// Finds the next record of a merge input in the `available` bytes at p, with the reader of
// the FileType in merge mode. at_file_end: nothing follows these bytes in the file.
[[nodiscard]] ReaderResult FindMergeRecord(WorkArea& ctx, const uint8_t* p, uint32_t available,
                                           bool at_file_end);

// Where a merge input's format lets a record's end be told from the bytes around it alone:
// records of one fixed length (FIX, CR), or lines that end in CR LF (TXT, TAB) or in a GP
// terminator of one byte. The records of a buffer can then be found in parts, side by side.
struct RecordEnds {
  enum class Kind : uint8_t { kNone, kFixed, kLines };
  Kind kind = Kind::kNone;
  uint32_t length = 0;     // kFixed: the length of every record
  bool cr_lf = false;      // kLines: each line ends in CR LF ...
  uint8_t terminator = 0;  // ... or else in this byte
  int16_t end_mark = -1;   // kLines: the byte that ends the input where it comes (-1: none)
};
RecordEnds MergeRecordEnds(const WorkArea& ctx);
// kLines: the records that start in [from, to) of the n bytes at p, p[0] starting one, as
// FindMergeRecord finds them one behind the other: the offset of each goes into *starts,
// followed by the end of the last (the start of the next). `from` need not be a record's
// start: the first record at or after it is taken. False when an end-mark byte comes first
// (FindMergeRecord ends the input there): the records are then found one by one.
[[nodiscard]] bool FindLineStarts(const RecordEnds& ends, const uint8_t* p, uint32_t n,
                                  uint32_t from, uint32_t to, std::vector<uint32_t>* starts);

// At the end of an input file, the `available` bytes at p that the reader found incomplete (or
// that stand before an end mark) may be an unterminated last line. For the text formats
// (TXT, TAB, PCB, GP) returns the number of terminator bytes that complete it into a record
// and puts them into completion (at most 16); a line that ends in part of its terminator gets
// only the rest. Returns 0 when the bytes are no record (other formats, a PCB tail of zero
// bytes, nothing left).
uint16_t CompleteLastLine(const WorkArea& ctx, const uint8_t* p, uint32_t available,
                          uint8_t* completion);

// --- the input of a run that reads its records itself (the tag run) ---

// Takes the first name of the list (213 when there is none) and opens it as OpenInput.
[[nodiscard]] bool OpenFirstInput(WorkArea& ctx);
// Reads up to count bytes of the open input; *got < count only at its end. A failed read
// closes the input first, then fails with 216 (220 when that close fails).
[[nodiscard]] bool ReadInput(WorkArea& ctx, uint8_t* buffer, uint32_t count, uint32_t* got);
// Closes the open input and forgets it (220). Nothing open: success.
[[nodiscard]] bool CloseInput(WorkArea& ctx);
// One DOS read; a read refused with error 5 (access denied) is tried again at once while the
// call's budget of kReadRetryBudget retries lasts. Returns the DOS error.
[[nodiscard]] uint16_t ReadWithRetry(WorkArea& ctx, uint16_t handle, void* buffer, uint32_t count,
                                     uint32_t* got);
// Finds the next record in `available` bytes at p with the reader of the current FileType.
// merge_mode: the reader serves the merge (it reads work files and presorted inputs).
// The reader may keep per-file state in ctx.input (RIP block position and the like); call
// ResetReaderState when a new input file starts. ctx.input.at_file_end tells the reader
// whether the bytes run to the end of the file.
ReaderResult ReadRecord(WorkArea& ctx, const uint8_t* p, uint32_t available, bool merge_mode);

}  // namespace engine
