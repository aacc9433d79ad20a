// The input side of a merge: the reads of a merge input's buffer and the records found in it.
// The merge keeps the handles and buffers; the readers and their state stay here.
#include "engine/input/input_files.h"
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

}  // namespace engine
