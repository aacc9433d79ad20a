// Reset of the settings record to its defaults.
#include "engine/state/settings.h"

namespace engine {

void SortSettings::Reset() {
  *this = SortSettings{};
  SetGiven(Command::kEqua);
  file_type_given[static_cast<int>(FileType::kTxt)] = true;
}

}  // namespace engine
