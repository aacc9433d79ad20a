// Standard input (handle 0) as the DOS layer reads it: the bytes of the last read are kept,
// so that a step back over them (a reader that read past the end of its record) is served
// from the copy, and a step forward reads and drops the bytes in between. Pipes and
// terminals cannot seek; this is all the positioning standard input offers.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/dos/dos_impl.h"
#include "platform/dos/dos_names.h"

namespace platform {

namespace {

constexpr size_t kSkipPiece = 64 * 1024;  // bytes read and dropped at a time by a forward seek

}  // namespace

uint16_t Dos::Impl::ReadStdin(int fd, uint8_t* buffer, uint32_t count, uint32_t* got) {
  uint32_t done = 0;
  if (stdin_replay > 0) {
    // Bytes a seek back asked for come first, from the copy of the last read.
    const size_t from = stdin_kept.size() - stdin_replay;
    done = static_cast<uint32_t>(std::min<size_t>(count, stdin_replay));
    std::memcpy(buffer, stdin_kept.data() + from, done);
    stdin_replay -= done;
  }
  uint32_t fresh = 0;
  const int error = done < count ? ReadFull(fd, buffer + done, count - done, &fresh) : 0;
  stdin_consumed += fresh;
  *got = done + fresh;
  // The copy always covers the bytes just returned, so a step back over them can be served;
  // a read that only replayed kept bytes leaves the copy as it is.
  if (fresh > 0) stdin_kept.assign(reinterpret_cast<const char*>(buffer), *got);
  return error == 0 ? DosError::kNone : DosErrorFromErrno(error);
}

uint16_t Dos::Impl::SeekStdin(int fd, int64_t offset, SeekFrom from, uint64_t* position) {
  const uint64_t here = stdin_consumed - stdin_replay;
  int64_t target = 0;
  switch (from) {
    case SeekFrom::kStart:
      target = offset;
      break;
    case SeekFrom::kCurrent:
      if (__builtin_add_overflow(static_cast<int64_t>(here), offset, &target)) {
        return DosError::kSeekError;
      }
      break;
    case SeekFrom::kEnd:
      return DosError::kSeekError;
  }
  const uint64_t kept_start = stdin_consumed - stdin_kept.size();
  if (target < 0 || static_cast<uint64_t>(target) < kept_start) return DosError::kSeekError;
  const uint64_t wanted = static_cast<uint64_t>(target);
  if (wanted <= stdin_consumed) {
    stdin_replay = static_cast<size_t>(stdin_consumed - wanted);
    *position = wanted;
    return DosError::kNone;
  }
  // Forward past everything read so far: the bytes in between are read and dropped.
  stdin_replay = 0;
  stdin_kept.clear();
  std::vector<uint8_t> scratch(
      static_cast<size_t>(std::min<uint64_t>(wanted - stdin_consumed, kSkipPiece)));
  while (stdin_consumed < wanted) {
    const uint32_t ask =
        static_cast<uint32_t>(std::min<uint64_t>(wanted - stdin_consumed, scratch.size()));
    uint32_t got = 0;
    const int error = ReadFull(fd, scratch.data(), ask, &got);
    stdin_consumed += got;
    if (error != 0) return DosErrorFromErrno(error);
    if (got < ask) break;  // the input ended before the position
  }
  *position = stdin_consumed;
  return DosError::kNone;
}

}  // namespace platform
