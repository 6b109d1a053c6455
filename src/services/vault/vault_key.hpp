#pragma once
// The vault key function given to the vault service at start-up.
#include <array>
#include <cstdint>
#include <string_view>

namespace qpos::services::vault {

using VaultKey = std::array<std::uint8_t, 32>;

// SHA-256 of the password's UTF-8 bytes followed by the build's pepper
// (QPOS_VAULT_PEPPER). Every build that opens the same vault files must use
// the same pepper.
VaultKey hash_vault_password(std::string_view password);

}  // namespace qpos::services::vault
