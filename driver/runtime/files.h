// Deleting and renaming files as the run time does it: a failure stops the program with the
// run time's message.
#pragma once

#include <string_view>

#include "platform/dos/dos.h"

namespace driver {

void Kill(platform::Dos& dos, std::string_view name);                          // throws RunError
void NameAs(platform::Dos& dos, std::string_view from, std::string_view to);   // throws RunError

}  // namespace driver
