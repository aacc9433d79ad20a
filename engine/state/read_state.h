// State of the reading phase carried from one memory load to the next: the byte address that
// runs on across files and loads, the ORIG flag, and the flags that tell how the last load
// ended. The records-read count and the end of all input live in the frame state.
#pragma once

#include <cstdint>

namespace engine {

struct ReadState {
  uint32_t byte_address = 0;   // RBA of the next record: file bytes of every record found
                               // (stored or not) and RIP filler; headers not counted
  bool orig_reached = false;   // record ORIG has been reached: every record is stored now
  bool input_ended = false;    // the open input has given its last byte (a short read)
  bool input_spent = false;    // the open input's end mark or last line has been taken:
                               // nothing more is read from it, it is only closed
  bool table_full = false;     // the last load ended with C records
  bool limit_reached = false;  // LIMI (or the CR header's count) has been passed
};

}  // namespace engine
