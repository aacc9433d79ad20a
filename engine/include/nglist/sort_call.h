// The engine's call interface: one SortCall runs one whole job (a sort, merge or copy of the
// input files into one output file, steered by a command text) and always returns, with the
// number of records written and the status stored in the caller's variables.
//
// Example:
//   uint16_t count = 0, status = 0;
//   engine::SortRequest request{"active", "active.s", "S(#1,C,A) DEL(32)", &count, &status};
//   engine::SortCall(request);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "nglist/status.h"

namespace platform {
class Machine;
}

namespace engine {

struct SortRequest {
  // Counted texts: bytes behind their lengths are never read; the engine never writes them.
  std::string_view input_list;
  std::string_view output_name;
  std::string_view command;
  // The caller's count variable: 16 bits, or 32 bits (low 16 bits first) when the command text
  // holds 4BYT. Without 4BYT only the first two bytes are written.
  void* count = nullptr;
  uint16_t* status = nullptr;
};

// Runs the job on the process's default machine. Not reentrant: one call at a time.
void SortCall(const SortRequest& request);

// The same on a given machine (tests).
void SortCall(const SortRequest& request, platform::Machine& machine);

// The full 32-bit number of records written by the last SortCall of this process, whatever
// width the command text gave the count variable.
uint32_t LastRecordsWritten();

// Where a call failed, as far as the engine knows it: the file it could not open, read or
// write, or the command word whose clause was wrong. Empty where the engine knows no place
// (a combination of commands, memory, work files) and after a successful call.
struct FailurePlace {
  std::string file;          // the input or output name as the request gave it
  std::string command_word;  // the word as written in the command text
  size_t command_offset = 0;  // offset of its first character in the command text, from 0
};

// The place of the last SortCall's failure in this process.
FailurePlace LastFailurePlace();

}  // namespace engine
