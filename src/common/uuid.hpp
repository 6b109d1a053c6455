#pragma once
// Random (version 4) UUIDs in the lower-case hyphenated 8-4-4-4-12 form.
#include <array>
#include <cstdint>
#include <string>

#include "common/result.hpp"

namespace qpos {

// Fails only when the system's secure random source does.
Result<std::string> make_uuid_v4();

// The text form of 16 bytes with the version and variant bits set.
std::string format_uuid_v4(std::array<std::uint8_t, 16> bytes);

}  // namespace qpos
