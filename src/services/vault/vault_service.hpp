#pragma once
// The credential vault service (namespace "vault"): encrypted record stores
// kept in one file per vault.
//
// A vault is named by the absolute path of its file, which must lie directly
// in the application-data folder and not be a link (see `initialize`).
// `initialize` reads the file (a missing file is an empty vault) and keeps
// the vault open in memory under that path; records change in memory and
// reach the file only at `save`, which rewrites it whole under a fresh nonce.
// Calls run one at a time on the service's own thread, in the order they
// arrive.
//
// Commands and their arguments (one JSON object, camelCase keys):
//   initialize        {path: string, password: string}                -> null
//       The key is the key function's digest of `password`. A file that
//       does not open with it is refused and left untouched. Any other path
//       is refused with "invalid args `path` for command `initialize`: the
//       vault file must be in the application-data folder" (`save` checks
//       it again).
//   load_client       {path: string, client: string}                  -> null
//       Fails when the vault holds no client of that name.
//   create_client     {path: string, client: string}                  -> null
//       Fails when the client already exists.
//   get_store_record  {path: string, client: string, key: string}
//       -> the record's bytes as an array of numbers 0..255, or null
//   save_store_record {path: string, client: string, key: string,
//                      value: array of numbers 0..255, lifetime?: null} -> null
//       Overwrites a record of the same key. Records never expire: a
//       lifetime other than null is refused.
//   save              {path: string}                                  -> null
//   execute_procedure, save_secret: refused, this vault keeps only records.
#include <functional>
#include <string_view>

#include "services/service.hpp"
#include "services/vault/vault_key.hpp"

namespace qpos::services::vault {

// Turns the password of an `initialize` into the vault key.
using PasswordHash = std::function<VaultKey(std::string_view password)>;

services::Service make_vault_service(PasswordHash password_hash);

}  // namespace qpos::services::vault
