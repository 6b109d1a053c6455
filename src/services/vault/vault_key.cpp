#include "services/vault/vault_key.hpp"

#include <openssl/evp.h>

#include <memory>

#ifndef QPOS_VAULT_PEPPER
#error "QPOS_VAULT_PEPPER must be defined by the build"
#endif

namespace qpos::services::vault {

namespace {
constexpr std::string_view kPepper = QPOS_VAULT_PEPPER;
}

VaultKey hash_vault_password(std::string_view password) {
  VaultKey key{};
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                        &EVP_MD_CTX_free);
  unsigned int length = 0;
  // SHA-256 over memory cannot fail short of allocation failure, which the
  // process does not survive anyway.
  EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
  EVP_DigestUpdate(context.get(), password.data(), password.size());
  EVP_DigestUpdate(context.get(), kPepper.data(), kPepper.size());
  EVP_DigestFinal_ex(context.get(), key.data(), &length);
  return key;
}

}  // namespace qpos::services::vault
