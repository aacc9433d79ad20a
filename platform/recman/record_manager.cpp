// The record manager's operations: the switch that makes it absent, the fault plan, the
// table of open files by handle, the checks of the arguments, and the name resolution that
// makes a record file's name a DOS name like every other.
#include "platform/recman/record_manager.h"

#include <utility>

#include "platform/dos/dos_names.h"
#include "platform/recman/record_file.h"

namespace platform {

// The strings are the service names a fault plan is matched against, so a changed spelling stops
// planned faults from reaching that operation. kVersion leaves the switch and shares the final
// return, which also answers for a value outside the enum.
const char* RecordOpService(RecordOp op) {
  switch (op) {
    case RecordOp::kOpen:
      return "rmopen";
    case RecordOp::kClose:
      return "rmclose";
    case RecordOp::kGetNext:
      return "rmgetnext";
    case RecordOp::kGetGreaterOrEqual:
      return "rmgetge";
    case RecordOp::kStat:
      return "rmstat";
    case RecordOp::kGetPosition:
      return "rmgetpos";
    case RecordOp::kStepNext:
      return "rmstep";
    case RecordOp::kVersion:
      break;
  }
  return "rmversion";
}

// The match is exact and case-sensitive: "min" is accepted, "Min" is not. On false, *cost keeps
// its old value.
bool ParseHashCost(std::string_view text, HashCost* cost) {
  constexpr std::pair<std::string_view, HashCost> kLevels[] = {
      {"min", HashCost::kMin},
      {"interactive", HashCost::kInteractive},
      {"moderate", HashCost::kModerate},
      {"sensitive", HashCost::kSensitive},
  };
  for (const auto& [name, level] : kLevels) {
    if (text == name) {
      *cost = level;
      return true;
    }
  }
  return false;
}

RecordManager::RecordManager(RecordManagerConfig config, FaultPlan* faults)
    : config_(config), faults_(faults) {}

// Defined here, where RecordFile is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
RecordManager::~RecordManager() = default;

// Closed files leave null slots in the table, so its size can be larger than this count.
int RecordManager::OpenCount() const {
  int count = 0;
  for (const auto& file : files_) count += file != nullptr;
  return count;
}

// The loaded test comes first, so a call made while the manager is off is not counted by the fault
// plan.
uint16_t RecordManager::Enter(RecordOp op) {
  if (!config_.loaded) return RecordStatus::kNotLoaded;
  if (faults_ == nullptr) return RecordStatus::kOk;
  const Fault* fault = faults_->Hit(RecordOpService(op));
  if (fault == nullptr) return RecordStatus::kOk;
  // A planned 0 returned as it stands would read as kOk, and the caller would carry out the call
  // that was meant to fail.
  return fault->error != 0 ? fault->error : RecordStatus::kHostFailure;
}

// Handle 0 is refused before the subtraction, which would otherwise index far outside the table. A
// closed slot gives null too, so callers need only one test. The table keeps ownership of the
// result.
RecordFile* RecordManager::Find(RecordHandle handle) {
  if (handle == 0 || handle > files_.size()) return nullptr;
  return files_[handle - 1u].get();
}

uint16_t RecordManager::Version(RecordVersion* version) {
  if (const uint16_t status = Enter(RecordOp::kVersion)) return status;
  version->major = config_.version_major;
  version->minor = config_.version_minor;
  return RecordStatus::kOk;
}

uint16_t RecordManager::Open(std::string_view name, std::string_view owner, int8_t mode,
                             RecordHandle* handle) {
  if (const uint16_t status = Enter(RecordOp::kOpen)) return status;
  if (mode != kOpenReadOnly || owner.size() > kMaxOwnerLength) return RecordStatus::kBadArgument;
  // The lowest free slot is taken: with handles 1 and 3 open and 2 closed, slot is 1 and the new
  // handle is 2. With no gap, slot equals the table's size.
  size_t slot = 0;
  while (slot < files_.size() && files_[slot] != nullptr) ++slot;
  // Tested before the name is resolved, so a full table gives kTooManyFiles even for a missing
  // file.
  if (slot == static_cast<size_t>(kMaxOpenRecordFiles)) return RecordStatus::kTooManyFiles;
  const ResolvedName resolved = ResolveDosName(name);
  if (!resolved.found) return RecordStatus::kFileMissing;
  std::unique_ptr<RecordFile> file;
  const uint16_t status = RecordFile::Open(resolved.path, owner, config_, &file);
  if (status != RecordStatus::kOk) return status;
  // The table grows only once the file is open, so a failed Open leaves it and *handle unchanged.
  if (slot == files_.size()) files_.emplace_back();
  files_[slot] = std::move(file);
  *handle = static_cast<RecordHandle>(slot + 1);
  return RecordStatus::kOk;
}

uint16_t RecordManager::Stat(RecordHandle handle, RecordFileStat* stat) {
  if (const uint16_t status = Enter(RecordOp::kStat)) return status;
  RecordFile* file = Find(handle);
  if (file == nullptr) return RecordStatus::kBadHandle;
  *stat = file->stat();
  return RecordStatus::kOk;
}

uint16_t RecordManager::StepNext(RecordHandle handle, std::span<uint8_t> data, uint32_t* length) {
  if (const uint16_t status = Enter(RecordOp::kStepNext)) return status;
  RecordFile* file = Find(handle);
  if (file == nullptr) return RecordStatus::kBadHandle;
  return file->StepNext(data, length);
}

uint16_t RecordManager::GetGreaterOrEqual(RecordHandle handle, uint8_t key_number,
                                          std::span<const uint8_t> value, std::span<uint8_t> data,
                                          uint32_t* length, RecordKey* key) {
  if (const uint16_t status = Enter(RecordOp::kGetGreaterOrEqual)) return status;
  RecordFile* file = Find(handle);
  if (file == nullptr) return RecordStatus::kBadHandle;
  // A value of 255 bytes passes and one of 256 is refused; a bad handle is reported ahead of
  // either.
  if (value.size() > kMaxKeyLength) return RecordStatus::kBadArgument;
  return file->GetGreaterOrEqual(key_number, value, data, length, key);
}

uint16_t RecordManager::GetNext(RecordHandle handle, uint8_t key_number, std::span<uint8_t> data,
                                uint32_t* length, RecordKey* key) {
  if (const uint16_t status = Enter(RecordOp::kGetNext)) return status;
  RecordFile* file = Find(handle);
  if (file == nullptr) return RecordStatus::kBadHandle;
  return file->GetNext(key_number, data, length, key);
}

uint16_t RecordManager::GetPosition(RecordHandle handle, uint32_t* position) {
  if (const uint16_t status = Enter(RecordOp::kGetPosition)) return status;
  RecordFile* file = Find(handle);
  if (file == nullptr) return RecordStatus::kBadHandle;
  return file->GetPosition(position);
}

// Unlike the other operations, this one looks up the file before Enter and does not return early
// on a fault, because the handle must be freed anyway. When switched off it returns at once and
// the file stays open.
uint16_t RecordManager::Close(RecordHandle handle) {
  if (!config_.loaded) return RecordStatus::kNotLoaded;
  RecordFile* file = Find(handle);
  // The call is counted by the fault plan even for a handle that is not open.
  const uint16_t fault = Enter(RecordOp::kClose);
  // For a handle that is not open, a planned fault takes precedence over kBadHandle.
  if (file == nullptr) return fault != RecordStatus::kOk ? fault : RecordStatus::kBadHandle;
  // Destroys the file but keeps its slot, since erasing it would shift the handles above.
  files_[handle - 1u].reset();
  return fault;
}

}  // namespace platform
