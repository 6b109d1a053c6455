/*
 * Saves a vault under two folders that do not exist yet and reads it back with the same key, so
 * the write has to create the folders itself and the clients must come back equal.
 */
#include "services/vault/vault_file.hpp"

#include <gtest/gtest.h>

#include "services/vault/vault_key.hpp"
#include "test_support.hpp"

namespace {

using namespace qpos::services::vault;

TEST(VaultFile, ASaveIntoAFolderThatDoesNotExistYetCreatesIt) {
  qpos::testing::TempDir dir;
  const auto path = dir.path() / "config" / "com.quorvanta.pos" / "till.vault";
  const VaultKey key = hash_vault_password("device-id");
  VaultContent content;
  content.clients["device-credentials"]["apiKey"] = Bytes{'k', 'e', 'y'};
  ASSERT_TRUE(write_vault_file(path, key, content).ok());
  auto read = read_vault_file(path, key);
  ASSERT_TRUE(read.ok()) << read.error().text;
  EXPECT_EQ(read->clients, content.clients);
}

}  // namespace
