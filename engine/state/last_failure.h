// Where a call failed, as far as the engine knows it, for the caller's error line: the command
// word whose clause was being read when the parse failed. The file of a failure is known from
// the state of the phase that failed (the input name, the output name) and is not kept again.
#pragma once

#include <cstddef>
#include <string_view>

namespace engine {

struct LastFailure {
  // The command word being dispatched (its handler reads its clause); cleared when the last
  // word is done, so that a failure of the closing checks names no word.
  std::string_view command_word;  // a view into the request's command text
  size_t command_offset = 0;      // offset of its first character in the command text
  bool in_command = false;        // command_word names the word of a failed parse
};

}  // namespace engine
