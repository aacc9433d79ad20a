// File deletion and renaming of the run time.
#include "driver/runtime/files.h"

#include "driver/runtime/run_error.h"

namespace driver {

void Kill(platform::Dos& dos, std::string_view name) { ThrowOnDosError(dos.Delete(name)); }

void NameAs(platform::Dos& dos, std::string_view from, std::string_view to) {
  platform::FileId id;
  if (dos.Identify(to, &id) == platform::DosError::kNone) throw RunError(RunMessage::kFileExists);
  ThrowOnDosError(dos.Rename(from, to));
}

}  // namespace driver
