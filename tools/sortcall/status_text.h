// What a status of an engine call means, in a short line for the user of sortcall.
#pragma once

#include <cstdint>
#include <string>

namespace sortcall {

// The meaning of a status: "" for 0; a line for every status the engine returns.
std::string StatusText(uint16_t status);

}  // namespace sortcall
