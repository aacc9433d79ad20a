// The output writer inside engine/output: opening the final output (APPE, DISP or a plain
// create, after the PAUS prompt) or a new work file, the header in front of the first record
// (OUTF or the retained input header), the output buffer and its flush, the end marks and the
// header count, and the records-written count. What other folders use is in output.h.
#pragma once

#include <cstdint>
#include <string>

#include "engine/output/output.h"
#include "engine/state/work_area.h"

namespace engine {

// Opens or creates the output file of the request and returns its handle (APPE, DISP and the
// OPEN mode apply; work files are made by CreateWorkFile). Failure: status 210 (351 when APPE
// cannot position).
[[nodiscard]] bool OpenOutputFile(WorkArea& ctx, const std::string& name, uint16_t* handle);

// The PAUS prompt, shown at most once per call, just before the final output is created.
void ShowPausePrompt(WorkArea& ctx);

// The 6-byte OUTF header: the fixed output length big-endian, then four zero bytes (the count
// goes to bytes 4 and 5 when the file is finished). 247 without a fixed length, 303 on a
// write failure.
[[nodiscard]] bool WriteOutputHeader(WorkArea& ctx);
// Copies the HeaderFile into the output (301 open, 302 read, 303 write, 304 close).
[[nodiscard]] bool CopyHeaderFile(WorkArea& ctx);
// The records written into the header of a finished output (OUTF, CR, DBI, DB3) (319); other
// formats have no count.
[[nodiscard]] bool WriteHeaderCount(WorkArea& ctx);

}  // namespace engine
