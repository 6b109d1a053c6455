#pragma once
// PIN hashes as PHC strings ("$argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace qpos::cashiers {

// A PHC string taken apart by the format's general rules, before any
// algorithm-specific meaning is given to it.
struct PhcString {
  std::string algorithm;
  std::optional<std::string> version;                       // the "v=" segment's value
  std::vector<std::pair<std::string, std::string>> params;  // in text order
  std::optional<std::vector<std::uint8_t>> salt;
  std::optional<std::vector<std::uint8_t>> hash;
};

// Refuses what is not a well-formed PHC string (with a description of why).
Result<PhcString> parse_phc_string(std::string_view text);

// Argon2id, 19456 KiB, 2 passes, 1 lane, a fresh 16-byte salt, 32-byte hash.
Result<std::string> hash_pin(std::string_view pin);

// Checks `pin` against a stored PHC string with the parameters the string
// carries. An error only when `phc` is not a PHC string at all; any other
// mismatch (algorithm, version, parameters, missing salt or hash) is false.
Result<bool> verify_pin(std::string_view pin, std::string_view phc);

}  // namespace qpos::cashiers
