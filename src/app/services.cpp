/*
 * Builds the list in which the router looks services up by namespace, giving each the part of the
 * context, host or settings it works from. The updater alone needs its configuration put together
 * here, from both the context and the settings. Nothing is started or checked in between, so a new
 * service needs only its own line.
 */
#include "app/services.hpp"

#include "services/app/app_service.hpp"
#include "services/dialog/dialog_service.hpp"
#include "services/http/http_service.hpp"
#include "services/keys/keys_service.hpp"
#include "services/opener/opener_service.hpp"
#include "services/path/path_service.hpp"
#include "services/process/process_service.hpp"
#include "services/sql/migrations.hpp"
#include "services/sql/sql_service.hpp"
#include "services/updater/updater_service.hpp"
#include "services/vault/vault_key.hpp"
#include "services/vault/vault_service.hpp"

namespace qpos::app {

std::vector<services::Service> make_services(const AppContext& context, const platform::Host& host,
                                             const ServiceSettings& settings) {
  std::vector<services::Service> services;
  services.push_back(services::opener::make_opener_service());
  services.push_back(
      services::http::make_http_service({.ca_file = settings.http_ca_file_for_tests}));
  services.push_back(services::dialog::make_dialog_service(host));
  services.push_back(services::process::make_process_service(host));
  services.push_back(services::keys::make_keys_service(host));
  // The endpoint, key and version come from the application context, while the path is found at
  // start-up and is empty when it could not be read.
  services::updater::UpdaterConfig updater;
  updater.endpoint = context.updater.endpoint;
  updater.pubkey_base64 = context.updater.pubkey;
  updater.current_version = context.package.version;
  updater.executable = settings.executable;
  // A test configuration replaces the one above as a whole. The two are not merged, so it must
  // carry its own endpoint, key, version and executable.
  services.push_back(
      services::updater::make_updater_service(settings.updater_for_tests.value_or(updater)));
  services.push_back(services::vault::make_vault_service(services::vault::hash_vault_password));
  services.push_back(services::sql::make_sql_service(services::sql::kCatalogConnection,
                                                     services::sql::catalog_migrations()));
  services.push_back(services::path::make_path_service());
  services.push_back(services::app::make_app_service(
      services::app::AppInfo{context.package.name, context.package.version, context.identifier}));
  return services;
}

}  // namespace qpos::app
