// Input files: the names of the input list, opening an input (standard input for the name
// STDIN, the header skip), reading it with the retry on DOS error 5, closing it, and the
// HeaderFile that holds the first input's retained header until the output exists.
// What other folders use of these (RetainHeader, DeleteHeaderFile, the names of the input
// list, OpenMergeInput) is declared in input.h.
//
// Statuses: 213 no input name, 214 an input cannot be opened (also a name longer than
// kMaxFileName), 227 the header skip cannot be positioned, 216 a read fails, 220 closing an
// input fails, 221 closing a file of a header check or of the header retention fails,
// 215/217/218/219 making the HeaderFile, 320 deleting it, 322 positioning an input back.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/input/input.h"
#include "engine/state/work_area.h"

namespace engine {

// True when the name is STDIN in any letter case (a name that only begins with it is not).
[[nodiscard]] bool IsStdinName(std::string_view name);

// Opens an existing file for reading with the open mode of the settings: the name goes into
// the name buffer; STDIN gives handle 0 without any DOS call. Returns the DOS error (0 on
// success); a name longer than kMaxFileName is refused with error 3 (path not found).
[[nodiscard]] uint16_t OpenInputFile(WorkArea& ctx, std::string_view name, uint16_t* handle);

// Retries still left in the budget of this call.
[[nodiscard]] int ReadRetriesLeft(const WorkArea& ctx);

// --- the input of the reading phase (one open at a time, in ctx.input) ---

// Opens the named input (214), resets the reader state for the new file and, when the header
// skip is set, positions it past the header (227).
[[nodiscard]] bool OpenInput(WorkArea& ctx, std::string_view name);
// Takes the next name and opens it as OpenInput; *opened is false when the list is done.
[[nodiscard]] bool OpenNextInput(WorkArea& ctx, bool* opened);
// Positions the open input back by `bytes` from where it stands (322).
[[nodiscard]] bool SeekInputBack(WorkArea& ctx, uint32_t bytes);

// --- header checks and the header retention ---

// The buffer the header code reads through: the work memory's I/O buffer once it is carved,
// else a small buffer of the input state. Never empty. The span is good until the work memory
// is given back (the I/O buffer) or for the whole call (the input state's); one taken before
// the work memory is carved stays on the small buffer.
[[nodiscard]] std::span<uint8_t> HeaderBuffer(WorkArea& ctx);

// Opens the first input file from its start (213 no name, 214 cannot open).
[[nodiscard]] bool OpenFirstInputForHeader(WorkArea& ctx, uint16_t* handle);
// Closes a file of a header check (221). Standard input is first moved back to its start
// (216 when that cannot be done), so that the header and the reading find its first bytes.
[[nodiscard]] bool CloseHeaderInput(WorkArea& ctx, uint16_t handle);

// Reads up to count bytes at `offset` of the first input file into buffer and closes the
// file: 213 no name, 214 cannot open, 216 positioning or reading fails, 221 the close fails.
// With need_all, fewer bytes than count (a file shorter than its header) is 216 as well.
[[nodiscard]] bool ReadFirstInputBytes(WorkArea& ctx, uint32_t offset, uint8_t* buffer,
                                       uint32_t count, uint32_t* got, bool need_all);

}  // namespace engine
