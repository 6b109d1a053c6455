#pragma once
// The vault file: every client's records, encrypted and authenticated as a
// whole with AES-256-GCM under the vault key.
//
// Layout: the 8-byte magic "QPVAULT1", a 12-byte nonce drawn afresh for each
// save, the ciphertext, the 16-byte tag. The magic is authenticated too. The
// plaintext is compact JSON: {"clients":{"<client>":{"<key>":"<Base64>"}}}.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "services/vault/vault_key.hpp"

namespace qpos::services::vault {

using Bytes = std::vector<std::uint8_t>;
using RecordStore = std::map<std::string, Bytes>;

struct VaultContent {
  std::map<std::string, RecordStore> clients;
};

// A missing file is an empty vault. A file that does not open under `key`
// (wrong password, altered or cut bytes) is refused and left as it is.
Result<VaultContent> read_vault_file(const std::filesystem::path& path, const VaultKey& key);

// Replaces the file whole (temporary file and rename).
Result<void> write_vault_file(const std::filesystem::path& path, const VaultKey& key,
                              const VaultContent& content);

}  // namespace qpos::services::vault
