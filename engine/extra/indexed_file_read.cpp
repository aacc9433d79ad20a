// Reading the record files of a BT job: each name of the input list is opened read-only
// through the record manager with the job's owner name, read into the tag area behind the
// 8-byte prefix (in physical order, or by key from the starting value until a key above the
// ending value), and every record the ORIG and LIMI windows let through goes to the sort.
#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

#include "engine/extra/indexed_file.h"
#include "engine/input/input.h"
#include "engine/reclevel/record_sort.h"
#include "engine/services/services.h"
#include "platform/machine.h"

namespace engine {

namespace {

namespace RecordStatus = platform::RecordStatus;

// The manager's own answer when it is switched off is the call's 620.
static_assert(Status::kRecordManagerBase + RecordStatus::kNotLoaded ==
              Status::kRecordManagerMissing);

void PutLittle32(uint32_t value, uint8_t* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// What reading one file came to.
enum class FileEnd : uint8_t { kFinished, kLimitReached, kFailed };

// A status of the record manager as the call's status.
FileEnd FailManager(WorkArea& ctx, uint16_t status) {
  ctx.status = static_cast<SortStatus>(Status::kRecordManagerBase + status);
  return FileEnd::kFailed;
}

// True when the key just read is above the ending value, compared over the ending value's
// length as unsigned bytes; a key that ends inside that length is a prefix of a longer value
// and so not above it when its bytes agree.
bool BeyondEnd(const SortSettings& s, const platform::RecordKey& key) {
  const size_t n = std::min<size_t>(key.length, s.bt_end_key_length);
  return std::memcmp(key.bytes.data(), s.bt_end_key.data(), n) > 0;
}

// One record file open for reading; closed when the reading of it ends, however it ends.
class OpenRecordFile {
 public:
  explicit OpenRecordFile(platform::RecordManager& rm) : rm_(rm) {}
  ~OpenRecordFile() {
    if (open_) (void)rm_.Close(handle_);
  }
  OpenRecordFile(const OpenRecordFile&) = delete;
  OpenRecordFile& operator=(const OpenRecordFile&) = delete;

  uint16_t Open(std::string_view name, std::string_view owner) {
    const uint16_t status = rm_.Open(name, owner, platform::kOpenReadOnly, &handle_);
    open_ = status == RecordStatus::kOk;
    return status;
  }
  uint16_t Close() {
    open_ = false;
    return rm_.Close(handle_);
  }
  platform::RecordHandle handle() const { return handle_; }

 private:
  platform::RecordManager& rm_;
  platform::RecordHandle handle_ = 0;
  bool open_ = false;
};

FileEnd ReadOneFile(WorkArea& ctx, std::string_view name) {
  const SortSettings& s = ctx.settings;
  FrameState& frame = ctx.frame;
  platform::RecordManager& rm = ctx.machine->recman();
  // The manager is looked for before each file, and before anything of it is read.
  if (!rm.Loaded()) return FailManager(ctx, RecordStatus::kNotLoaded);
  platform::RecordVersion version;
  uint16_t status = rm.Version(&version);
  OpenRecordFile file(rm);
  if (status == RecordStatus::kOk) {
    status = file.Open(name, std::string_view(s.bt_owner.data(), s.bt_owner_length));
  }
  platform::RecordFileStat stat;
  if (status == RecordStatus::kOk) status = rm.Stat(file.handle(), &stat);
  if (status != RecordStatus::kOk) return FailManager(ctx, status);

  // The record is read behind the prefix; the tag area is sized by the job's largest record
  // length n, and a record longer than the room left in it is the manager's "buffer short".
  const MemoryArea& area = ctx.memory.tag_area;
  uint8_t* tag = area.data;
  const uint32_t room = area.bytes() - kIndexedPrefix;
  const uint32_t wanted = stat.variable ? s.tag_count : stat.record_length;
  const std::span<uint8_t> data(tag + kIndexedPrefix, std::min(room, wanted));
  const std::span<const uint8_t> start(s.bt_start_key.data(), s.bt_start_key_length);
  platform::RecordKey key;
  bool first = true;
  for (;;) {
    uint32_t length = 0;
    if (!s.bt_key_given) {
      status = rm.StepNext(file.handle(), data, &length);
    } else if (first) {
      status = rm.GetGreaterOrEqual(file.handle(), s.bt_key_number, start, data, &length, &key);
    } else {
      status = rm.GetNext(file.handle(), s.bt_key_number, data, &length, &key);
    }
    first = false;
    if (status == RecordStatus::kEndOfFile) break;
    if (status != RecordStatus::kOk) return FailManager(ctx, status);
    if (s.bt_key_given && BeyondEnd(s, key)) break;

    if (frame.records_read % 128 == 0) {
      ShowPhase(ctx, "BT READ...");
      if (!BreakCheck(ctx)) return FileEnd::kFailed;
    }
    if (s.need_rba) {
      uint32_t position = 0;
      status = rm.GetPosition(file.handle(), &position);
      if (status != RecordStatus::kOk) return FailManager(ctx, status);
      PutLittle32(position, tag + 4);
    }
    ++frame.records_read;
    if (s.Given(Command::kLimi) && frame.records_read > s.record_limit) {
      status = file.Close();
      if (status != RecordStatus::kOk) return FailManager(ctx, status);
      return FileEnd::kLimitReached;
    }
    PutLittle32(frame.records_read, tag);
    // Managers before version 4 do not say how long the record they returned is: the record
    // counts as the file's record length (no more than the buffer holds), and a shorter one
    // read is filled up with zero bytes, never with the bytes of an earlier record.
    if (version.major < 4) {
      const uint32_t fixed = std::min<uint32_t>(stat.record_length, data.size());
      if (length < fixed) std::memset(data.data() + length, 0, fixed - length);
      length = fixed;
    }
    if (s.Given(Command::kOrig) && frame.records_read < s.first_record) continue;
    if (!PassRecord(ctx, tag, length + kIndexedPrefix)) return FileEnd::kFailed;
  }
  status = file.Close();
  if (status != RecordStatus::kOk) return FailManager(ctx, status);
  return FileEnd::kFinished;
}

}  // namespace

bool ReadIndexedFiles(WorkArea& ctx) {
  std::string_view name;
  if (!FirstInputName(ctx, &name)) return Fail(ctx, Status::kNoInputName);
  do {
    switch (ReadOneFile(ctx, name)) {
      case FileEnd::kFinished:
        break;
      case FileEnd::kLimitReached:
        return true;
      case FileEnd::kFailed:
        return false;
    }
  } while (NextInputName(ctx, &name));
  return true;
}

}  // namespace engine
