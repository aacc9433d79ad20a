// The tokenizer's scanning state: the text being read and the current position.
#pragma once

#include <cstddef>
#include <string_view>

namespace engine {

struct Scanner {
  std::string_view text;        // the text being scanned (command text, input list, a name)
  size_t pos = 0;               // current position in text
  bool file_name_mode = false;  // the next token only is read with the file-name separators
};

}  // namespace engine
