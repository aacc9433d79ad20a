// Temporary files: made new as CreateNew makes them, and kept for removal should an ending
// signal arrive before the program deletes them (removal_on_signal.h). The file and its
// entry are made with the ending signals held, so no signal finds one without the other.
#include <sys/stat.h>

#include "platform/dos/dos.h"
#include "platform/dos/dos_impl.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/removal_on_signal.h"

namespace platform {

uint16_t Dos::CreateTemporary(std::string_view name, Handle* handle) {
  if (config_.keep_temporary_files) return CreateNew(name, handle);
  EndingSignalsHeld held;
  const uint16_t error = CreateNew(name, handle);
  if (error != DosError::kNone) return error;
  const HandleEntry* entry = impl_->Entry(*handle);
  struct stat st;
  if (entry != nullptr && entry->kind == HandleKind::kFile && fstat(entry->fd, &st) == 0) {
    (void)KeepForRemoval(ResolveDosName(name).path, st.st_dev, st.st_ino);
  }
  return DosError::kNone;
}

void Dos::KeepTemporaryFiles() {
  EndingSignalsHeld held;
  ForgetAllRemovals();
}

}  // namespace platform
