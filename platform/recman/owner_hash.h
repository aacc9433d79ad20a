// Owner names of record files: stored only as a salted, slow hash made by the hashing library
// (its password-hash string), and checked against a name given at open. The name itself is
// never stored, printed or logged.
#pragma once

#include <string>
#include <string_view>

#include "platform/recman/record_manager.h"

namespace platform {

// The hash string of an owner name at the given cost; false when the library fails (it is
// missing its memory, or cannot start).
[[nodiscard]] bool MakeOwnerHash(std::string_view owner, HashCost cost, std::string* hash);

enum class OwnerCheck {
  kMatch,
  kMismatch,
  kMalformed,  // not a hash string of the kind we make, or dearer than the limit allows
  kFailure,    // the library could not run
};

// Checks a name against a stored hash string. A hash whose memory or time cost is above the
// limit's level is kMalformed without being tried: a file cannot make an open spend more than
// the dearest level it may have been made with.
OwnerCheck CheckOwner(std::string_view hash, std::string_view owner, HashCost limit);

}  // namespace platform
