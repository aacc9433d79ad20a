// Where the duplicate filter sends the records it lets through: the output writer puts them
// through the output-record builder into the output buffer. Tests give their own sink.
#pragma once

#include <cstdint>

namespace engine {

struct WorkArea;

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // Puts one record of the final output (its stored bytes, length, RRN, RBA and duplicate
  // count). False with the status set when the write fails.
  [[nodiscard]] virtual bool Put(WorkArea& ctx, const uint8_t* record, uint16_t length,
                                 uint32_t rrn, uint32_t rba, uint32_t dup_count) = 0;
};

}  // namespace engine
