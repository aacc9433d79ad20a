// FUS: each record a chain of length-byte segments, the last one marked by a length below 129.
#include "engine/input/record_formats.h"

namespace engine::formats {

ReaderResult ReadFus(WorkArea&, const uint8_t* p, uint32_t n, bool) {
  // A length byte below 129 opens the last segment (L + 2 bytes); any other one a segment of
  // L + 1 bytes that another follows.
  uint32_t at = 0;
  for (;;) {
    if (at >= n) return Incomplete();
    const uint32_t l = p[at];
    if (l < 129) {
      if (n - at < l + 2) return Incomplete();
      return Record(0, at + l + 2);
    }
    at += l + 1;
  }
}

}  // namespace engine::formats
