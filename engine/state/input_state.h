// Input names and the open input: the position in the input list, the name buffer, the handle
// of the input now open, the HeaderFile made for a retained header, and the per-file state of
// the record readers. Reset at the start of every call with the rest of the work area.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace engine {

// A name holds at most this many characters: the name buffer keeps one more for its NUL.
inline constexpr size_t kMaxFileName = 127;

struct InputState {
  // The input list: where the next name is taken (saved after each name, because the
  // tokenizer reads other texts in between).
  size_t list_pos = 0;
  bool list_started = false;  // the first name has been taken

  // The current name, NUL-terminated.
  std::array<char, kMaxFileName + 1> name{};
  uint16_t name_length = 0;

  // The input file now open for reading (handle 0 is standard input).
  uint16_t handle = 0;
  bool open = false;

  // The HeaderFile exists: made by RetainHeader, removed by DeleteHeaderFile.
  bool header_file_made = false;

  // Record-reader state of the current input file (ResetReaderState clears it when a file
  // starts).
  uint16_t rip_block_offset = 0;  // offset inside the current 512-byte RIP block
  // Set by the caller of ReadRecord when the bytes it gives run to the end of the input file
  // (the read came up short, or a merge input is exhausted): LGP then takes the rest as its
  // last record, and FTX reports a short last record as an end mark.
  bool at_file_end = false;

  // Room for the header fields the header checks read, when the work memory's I/O buffer is
  // not there to hold them.
  std::array<uint8_t, 512> scratch{};

  // A TXT, TAB, PCB, GP or LGP input met its end-of-file mark (byte 26 or the end-of-file
  // sequence): the output then ends with such a mark. Kept for the whole call.
  bool had_end_mark = false;

  // Reads refused with DOS error 5 and retried so far in this call, out of its budget of
  // kReadRetryBudget retries; every call starts with the whole budget.
  int read_retries_made = 0;
};

}  // namespace engine
