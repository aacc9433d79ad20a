// A located field: the address and length of bytes inside a record, as field location gives
// them. A view: valid as long as the record it points into.
#pragma once

#include <cstdint>

namespace engine {

struct FieldView {
  const uint8_t* data;
  uint16_t length;
};

}  // namespace engine
