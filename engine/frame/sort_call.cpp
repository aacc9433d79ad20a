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
FailurePlace last_failure_place;

// The failures of an input file: the name buffer holds the input being opened, read or
// closed. In a merge job several inputs are open at once, so only an open names one there.
bool IsInputFailure(const WorkArea& ctx) {
  switch (ctx.status) {
    case Status::kInputOpen:
    case Status::kMergeInputOpen:
      return true;
    case Status::kInputRead:
    case Status::kInputShorterThanHeader:
    case Status::kInputClose:
    case Status::kHeaderClose:
    case Status::kInputSeekHeader:
    case Status::kInputSeekBack:
    case Status::kFtxNoCrLf:
    case Status::kFtxRecordNoCrLf:
      return !ctx.settings.Given(Command::kMerg);
    default:
      return false;
  }
}

// The failures of the final output file (a work file has a name of the call's own).
bool IsOutputFailure(const WorkArea& ctx) {
  switch (ctx.status) {
    case Status::kOutputOpen:
    case Status::kOutputWrite:
    case Status::kOutputWriteShort:
    case Status::kEndMarkWrite:
      return ctx.output.final_output;
    default:
      return false;
  }
}

FailurePlace PlaceOf(const WorkArea& ctx) {
  FailurePlace place;
  if (ctx.status == Status::kOk) return place;
  if (ctx.failure.in_command) {
    place.command_word = std::string(ctx.failure.command_word);
    place.command_offset = ctx.failure.command_offset;
  } else if (IsInputFailure(ctx)) {
    place.file.assign(ctx.input.name.data(), ctx.input.name_length);
  } else if (IsOutputFailure(ctx) && ctx.request != nullptr) {
    place.file = std::string(ctx.request->output_name);
  }
  return place;
}

}  // namespace

void SortCall(const SortRequest& request, platform::Machine& machine) {
  WorkArea& ctx = StaticWorkArea();
  ctx.Reset(&machine, &request);
  Run(ctx);
  last_records_written = ctx.frame.records_written;
  last_failure_place = PlaceOf(ctx);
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

FailurePlace LastFailurePlace() { return last_failure_place; }

}  // namespace engine
