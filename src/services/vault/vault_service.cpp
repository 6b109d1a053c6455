/*
 * Answers the vault commands on one worker thread. run_command picks a handler by name, and the
 * handlers share one VaultState whose map holds the opened vaults. initialize must come first for
 * a path: it derives the key, reads the file and fills the map entry that the other handlers look
 * up. create_client and save_store_record change only the copy in memory; save writes that copy to
 * disk.
 */
#include "services/vault/vault_service.hpp"

#include <exception>
#include <map>
#include <memory>

#include "bridge/args.hpp"
#include "common/fs.hpp"
#include "common/worker.hpp"
#include "platform/app_data.hpp"
#include "services/vault/vault_file.hpp"

namespace qpos::services::vault {

namespace {

// The key stays beside the content so that save can encrypt without asking for the password again.
struct OpenVault {
  VaultKey key{};
  VaultContent content;
};

// Touched only from the worker thread.
struct VaultState {
  PasswordHash password_hash;
  std::map<std::string, OpenVault> vaults;  // by normalised file path
};

struct VaultService {
  std::shared_ptr<VaultState> state;
  Worker worker;  // after `state`: finishes its jobs before the state goes
};

Result<std::filesystem::path> path_arg(const services::Call& call) {
  Result<std::string> text = bridge::string_arg(call, "path");
  if (!text) return text.error();
  const std::filesystem::path path(*text);
  if (!path.is_absolute()) {
    return bridge::invalid_arg(call, "path", "the vault path must be absolute");
  }
  // Gives one vault one map key: "/data/./a" and "/data/x/../a" both become "/data/a". This works
  // on the text alone and resolves no links.
  return path.lexically_normal();
}

// A vault file sits directly in the application-data folder and is not a
// link: the page cannot have the shell read or write, or create folders,
// anywhere else. `path` is lexically normal.
Result<void> check_in_app_data(const services::Call& call, const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  Result<fs::path> folder = platform::app_data_dir();
  if (!folder) return folder.error();
  std::error_code ec;
  // Resolves links in the part of the path that exists and accepts a missing rest, so the check
  // also works before the folder has been created. Both sides are resolved the same way, so they
  // compare equal even when one is reached through a link.
  const fs::path home = fs::weakly_canonical(*folder, ec);
  if (ec) return fail(os_error_text(ec));
  const fs::path parent = fs::weakly_canonical(path.parent_path(), ec);
  if (ec) return fail(os_error_text(ec));
  // Looks at the entry itself and does not follow it. A file that does not exist yet is not a link
  // and passes.
  const bool link = fs::is_symlink(fs::symlink_status(path, ec));
  // The file name test catches a path ending in a slash: "/data/app/" has the parent "/data/app"
  // and would otherwise match that folder.
  if (parent != home || !path.has_filename() || link) {
    return bridge::invalid_arg(call, "path",
                               "the vault file must be in the application-data folder");
  }
  return {};
}

// The pointer leads into the map, so a handler uses it only within its own command; a later
// initialize of the same path replaces what it points to.
Result<OpenVault*> open_vault(VaultState& state, const services::Call& call) {
  Result<std::filesystem::path> path = path_arg(call);
  if (!path) return path.error();
  const auto found = state.vaults.find(path->string());
  if (found == state.vaults.end()) return fail("vault " + path->string() + " is not initialized");
  return &found->second;
}

// An unknown client is an error and is not created here, so a mistyped name cannot add an empty
// client to the vault.
Result<RecordStore*> client_store(VaultState& state, const services::Call& call) {
  Result<OpenVault*> vault = open_vault(state, call);
  if (!vault) return vault.error();
  Result<std::string> client = bridge::string_arg(call, "client");
  if (!client) return client.error();
  const auto found = (*vault)->content.clients.find(*client);
  if (found == (*vault)->content.clients.end()) {
    return fail("client " + *client + " does not exist in the vault");
  }
  return &found->second;
}

// Bytes travel as a list of numbers: the two bytes 0x01 and 0xFF become [1,255].
Json bytes_json(const Bytes& bytes) {
  Json list = Json::array();
  for (const std::uint8_t byte : bytes) list.push_back(byte);
  return list;
}

json::Read<Bytes> read_bytes(const json::Value& value) {
  return json::read_array<std::uint8_t>(value, json::read_u8);
}

// The map is changed only after the file has opened, so a wrong password leaves a vault opened
// earlier as it was. Success on an open path replaces its copy in memory with the file's content,
// dropping changes not yet saved.
Result<Json> initialize(VaultState& state, const services::Call& call) {
  Result<std::filesystem::path> path = path_arg(call);
  if (!path) return path.error();
  if (auto inside = check_in_app_data(call, *path); !inside) return inside.error();
  Result<std::string> password = bridge::string_arg(call, "password");
  if (!password) return password.error();
  OpenVault vault{state.password_hash(*password), {}};
  Result<VaultContent> content = read_vault_file(*path, vault.key);
  if (!content) return content.error();
  vault.content = std::move(content).value();
  state.vaults.insert_or_assign(path->string(), std::move(vault));
  return Json(nullptr);
}

// Changes nothing: it only reports whether the vault is open and the client exists.
Result<Json> load_client(VaultState& state, const services::Call& call) {
  Result<RecordStore*> store = client_store(state, call);
  if (!store) return store.error();
  return Json(nullptr);
}

Result<Json> create_client(VaultState& state, const services::Call& call) {
  Result<OpenVault*> vault = open_vault(state, call);
  if (!vault) return vault.error();
  Result<std::string> client = bridge::string_arg(call, "client");
  if (!client) return client.error();
  // Inserts only when the name is free, so an existing client keeps its records.
  if (!(*vault)->content.clients.try_emplace(*client).second) {
    return fail("client " + *client + " already exists in the vault");
  }
  return Json(nullptr);
}

Result<Json> get_store_record(VaultState& state, const services::Call& call) {
  Result<RecordStore*> store = client_store(state, call);
  if (!store) return store.error();
  Result<std::string> key = bridge::string_arg(call, "key");
  if (!key) return key.error();
  const auto found = (*store)->find(*key);
  // A missing key answers null, while a record stored with no bytes answers an empty list.
  if (found == (*store)->end()) return Json(nullptr);
  return bytes_json(found->second);
}

Result<Json> save_store_record(VaultState& state, const services::Call& call) {
  Result<RecordStore*> store = client_store(state, call);
  if (!store) return store.error();
  Result<std::string> key = bridge::string_arg(call, "key");
  if (!key) return key.error();
  Result<Bytes> value = bridge::read_arg<Bytes>(call, "value", read_bytes);
  if (!value) return value.error();
  // An absent or null lifetime is accepted; anything else is refused, so no caller counts on an
  // expiry that will not happen.
  if (const auto lifetime = bridge::optional_arg(call, "lifetime");
      lifetime && lifetime->kind != json::Kind::null) {
    return bridge::invalid_arg(call, "lifetime", "records of this vault never expire");
  }
  (**store)[*key] = std::move(value).value();
  return Json(nullptr);
}

// Writes the whole vault with all its clients, not just the latest change. A failed write leaves
// the copy in memory untouched, so the command can be repeated.
Result<Json> save(VaultState& state, const services::Call& call) {
  Result<std::filesystem::path> path = path_arg(call);
  if (!path) return path.error();
  Result<OpenVault*> vault = open_vault(state, call);
  if (!vault) return vault.error();
  // Again at the write: a link may have been put in its place since.
  if (auto inside = check_in_app_data(call, *path); !inside) return inside.error();
  if (auto written = write_vault_file(*path, (*vault)->key, (*vault)->content); !written) {
    return written.error();
  }
  return Json(nullptr);
}

Result<Json> run_command(VaultState& state, const services::Call& call) {
  const std::string& command = call.command;
  if (command == "initialize") return initialize(state, call);
  if (command == "load_client") return load_client(state, call);
  if (command == "create_client") return create_client(state, call);
  if (command == "get_store_record") return get_store_record(state, call);
  if (command == "save_store_record") return save_store_record(state, call);
  if (command == "save") return save(state, call);
  // These names get their own message, apart from the answer for unknown commands.
  if (command == "execute_procedure" || command == "save_secret") {
    return fail(command + " is not supported by this vault");
  }
  return bridge::unknown_service_command("vault", command);
}

}  // namespace

services::Service make_vault_service(PasswordHash password_hash) {
  auto service = std::make_shared<VaultService>();
  service->state = std::make_shared<VaultState>();
  service->state->password_hash = std::move(password_hash);
  return services::Service{"vault", [service](services::Call call, services::Reply reply) {
                             // The job holds the state but not the service, so a queued job does
                             // not keep alive the worker that runs it.
                             service->worker.post([state = service->state, call = std::move(call),
                                                   reply = std::move(reply)] {
                               // A starting value that each path below replaces. The reply stays
                               // outside the try block, so an exception thrown by it cannot lead
                               // to a second reply.
                               Result<Json> answer = fail("vault command failed");
                               try {
                                 answer = run_command(*state, call);
                               } catch (const std::exception& error) {
                                 answer =
                                     fail(std::string("vault command failed: ") + error.what());
                               }
                               reply(std::move(answer));
                             });
                           }};
}

}  // namespace qpos::services::vault
