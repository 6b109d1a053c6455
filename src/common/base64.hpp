#pragma once
// Base64 with the standard alphabet (RFC 4648 section 4), with or without
// "=" padding. Decoding is strict: characters outside the alphabet, a wrong
// length or non-zero unused bits are refused.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qpos {

enum class Padding { with, without };

std::string base64_encode(std::span<const std::uint8_t> bytes, Padding padding);

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, Padding padding);

}  // namespace qpos
