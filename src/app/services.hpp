#pragma once
// The platform services the page reaches, in their registration order.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "platform/host.hpp"
#include "services/service.hpp"
#include "services/updater/updater_service.hpp"

namespace qpos::app {

// What only the start-up knows about the services' setting.
struct ServiceSettings {
  std::filesystem::path executable;  // the installed program, for the updater
  // Test builds driven by WebDriver may point the updater at a loopback feed
  // signed with a test key; never set in a release build.
  std::optional<services::updater::UpdaterConfig> updater_for_tests;
  // Test builds driven by WebDriver may trust a test server's own CA (PEM
  // file) for fetches, in place of the system's roots; never in a release
  // build.
  std::string http_ca_file_for_tests;
};

// `host` must outlive the services; a window fills it in while it runs.
std::vector<services::Service> make_services(const AppContext& context, const platform::Host& host,
                                             const ServiceSettings& settings);

}  // namespace qpos::app
