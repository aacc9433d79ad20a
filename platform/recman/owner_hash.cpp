// Owner hashes through the hashing library's password hashing (Argon2id strings such as
// "$argon2id$v=19$m=65536,t=2,p=1$<salt>$<hash>"). The cost parameters of a stored string are
// read before it is tried, so that a foreign or damaged file cannot ask for a costly check.
#include "platform/recman/owner_hash.h"

#include <sodium.h>

#include <charconv>
#include <cstdint>
#include <string>

namespace platform {

namespace {

bool LibraryReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

struct Cost {
  unsigned long long ops;
  size_t memory;  // bytes
};

Cost CostOf(HashCost level) {
  switch (level) {
    case HashCost::kMin:
      return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
    case HashCost::kInteractive:
      return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
    case HashCost::kModerate:
      return {crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE};
    case HashCost::kSensitive:
      break;
  }
  return {crypto_pwhash_OPSLIMIT_SENSITIVE, crypto_pwhash_MEMLIMIT_SENSITIVE};
}

// Reads "name=<digits>" at the front of text and moves past it.
bool ReadParameter(std::string_view* text, std::string_view name, uint64_t* value) {
  if (text->substr(0, name.size()) != name) return false;
  text->remove_prefix(name.size());
  const char* end = text->data() + text->size();
  const auto [stop, ec] = std::from_chars(text->data(), end, *value);
  if (ec != std::errc() || stop == text->data()) return false;
  text->remove_prefix(static_cast<size_t>(stop - text->data()));
  return true;
}

// True when the string is an Argon2 hash string within the limit's costs.
bool WithinLimit(std::string_view hash, HashCost limit) {
  for (std::string_view prefix : {"$argon2id$v=19$", "$argon2i$v=19$"}) {
    if (hash.substr(0, prefix.size()) == prefix) {
      hash.remove_prefix(prefix.size());
      uint64_t memory_kib = 0, ops = 0, lanes = 0;
      if (!ReadParameter(&hash, "m=", &memory_kib) || !ReadParameter(&hash, ",t=", &ops) ||
          !ReadParameter(&hash, ",p=", &lanes) || hash.substr(0, 1) != "$") {
        return false;
      }
      const Cost cost = CostOf(limit);
      return lanes == 1 && ops <= cost.ops && memory_kib <= cost.memory / 1024;
    }
  }
  return false;
}

}  // namespace

bool MakeOwnerHash(std::string_view owner, HashCost cost, std::string* hash) {
  if (!LibraryReady()) return false;
  const Cost c = CostOf(cost);
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, owner.data(), owner.size(), c.ops, c.memory) != 0) return false;
  hash->assign(out);
  return true;
}

OwnerCheck CheckOwner(std::string_view hash, std::string_view owner, HashCost limit) {
  if (hash.size() >= crypto_pwhash_STRBYTES || !WithinLimit(hash, limit)) {
    return OwnerCheck::kMalformed;
  }
  if (!LibraryReady()) return OwnerCheck::kFailure;
  char stored[crypto_pwhash_STRBYTES] = {};
  hash.copy(stored, hash.size());
  // The verification gives -1 both for a wrong name and for a string it cannot decode, so the
  // string is decoded first (the rehash question answers -1 only for such a string).
  const Cost any = CostOf(HashCost::kMin);
  if (crypto_pwhash_str_needs_rehash(stored, any.ops, any.memory) < 0) {
    return OwnerCheck::kMalformed;
  }
  const int rc = crypto_pwhash_str_verify(stored, owner.data(), owner.size());
  return rc == 0 ? OwnerCheck::kMatch : OwnerCheck::kMismatch;
}

}  // namespace platform
