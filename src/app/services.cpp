#include "app/services.hpp"

#include <filesystem>
#include <string>
#include <system_error>

#include "services/app/app_service.hpp"
#include "services/http/http_service.hpp"
#include "services/opener/opener_service.hpp"
#include "services/path/path_service.hpp"
#include "services/process/process_service.hpp"
#include "services/sql/migrations.hpp"
#include "services/sql/sql_service.hpp"
#include "services/updater/updater_service.hpp"
#include "services/vault/vault_key.hpp"
#include "services/vault/vault_service.hpp"

namespace qpos::app {

namespace {

// A service whose body is still to come: every call is refused plainly.
services::Service not_built(std::string name_space) {
  return {name_space, [name_space](services::Call call, services::Reply reply) {
            reply(fail("the " + name_space + " service is not built yet (" + call.command + ")"));
          }};
}

std::filesystem::path running_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

}  // namespace

std::vector<services::Service> make_services(const AppContext& context, const ShellHooks& hooks) {
  std::vector<services::Service> services;
  services.push_back(services::make_opener_service());
  services.push_back(services::make_http_service());
  services.push_back(not_built("dialog"));
  services.push_back(services::make_process_service(services::ProcessHooks{
      hooks.exit,
      [restart = hooks.restart]() -> Result<void> {
        restart();
        return {};
      }}));
  services::UpdaterConfig updater;
  updater.endpoint = context.updater.endpoint;
  updater.pubkey_base64 = context.updater.pubkey;
  updater.current_version = context.package.version;
  updater.executable = running_executable();
  services.push_back(services::make_updater_service(updater));
  services.push_back(vault::make_vault_service(vault::hash_vault_password));
  services.push_back(services::sql::make_sql_service(services::sql::kCatalogConnection,
                                                     services::sql::catalog_migrations()));
  services.push_back(path_service::make_path_service());
  services.push_back(services::make_app_service(
      services::AppInfo{context.package.name, context.package.version, context.identifier}));
  return services;
}

}  // namespace qpos::app
