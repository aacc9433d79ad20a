// The two halves of the indexed-file run of FileType BT (indexed_file_run.cpp): reading the
// record files of the input list through the record manager and passing each wanted record
// to the record-level sort, and taking the sorted records into the output. Internal to
// engine/extra.
#pragma once

#include <cstdint>

#include "engine/state/work_area.h"

namespace engine {

// In front of the data of every record the run passes to the sort: the input record number
// (bytes 0-3) and the record's physical position in its file (bytes 4-7, only when byte
// addresses are needed), both 32-bit, low byte first.
inline constexpr uint32_t kIndexedPrefix = 8;

// Reads every file of the input list in list order, in physical order or in the order of the
// settings' key number from the starting key value up to the ending one, and passes each
// record that the ORIG and LIMI windows let through, behind its prefix. A record read while
// the count of records read is a multiple of 128 (0 included) first shows "BT READ..." with
// the count (VERB) and makes the terminate-key check. An open record file is always closed
// before this returns. 213 without a name in
// the list, 620 when the record manager is switched off, 600 + s for a status s of the
// manager (other than the end of a file), the statuses of the sort.
// REQUIRES: the record-level sort started on ctx with the tag area carved.
[[nodiscard]] bool ReadIndexedFiles(WorkArea& ctx);

}  // namespace engine
