// The call interface: one static work area, reset at every call; the results are stored
// through the request at the end of every call, whatever happened.
#include "nglist/sort_call.h"

#include <cstring>
#include <memory>

#include "engine/frame/run_sequence.h"
#include "engine/state/work_area.h"
#include "platform/machine.h"

namespace engine {

namespace {

WorkArea& StaticWorkArea() {
  static WorkArea* area = new WorkArea;
  return *area;
}

uint32_t last_records_written = 0;

}  // namespace

void SortCall(const SortRequest& request, platform::Machine& machine) {
  WorkArea& ctx = StaticWorkArea();
  ctx.Reset(&machine, &request);
  Run(ctx);
  last_records_written = ctx.frame.records_written;
  // 16 bits of the count, or all 32 with 4BYT, least significant byte first; the bytes behind
  // a 16-bit count are never touched.
  if (request.count != nullptr) {
    const uint32_t count = ctx.frame.records_written;
    uint8_t bytes[4] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                        static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
    std::memcpy(request.count, bytes, ctx.settings.Given(Command::k4byt) ? 4 : 2);
  }
  if (request.status != nullptr) *request.status = ctx.status;
}

void SortCall(const SortRequest& request) { SortCall(request, platform::DefaultMachine()); }

uint32_t LastRecordsWritten() { return last_records_written; }

}  // namespace engine
