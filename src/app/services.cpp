#include "app/services.hpp"

#include <string>

namespace qpos::app {

namespace {

// A service whose body is still to come: every call is refused plainly.
services::Service not_built(std::string name_space) {
  return {name_space, [name_space](services::Call call, services::Reply reply) {
            reply(fail("the " + name_space + " service is not built yet (" + call.command + ")"));
          }};
}

}  // namespace

std::vector<services::Service> make_services(const AppContext&, const ShellHooks&) {
  std::vector<services::Service> services;
  services.push_back(not_built("opener"));
  services.push_back(not_built("http"));
  services.push_back(not_built("dialog"));
  services.push_back(not_built("process"));
  services.push_back(not_built("updater"));
  services.push_back(not_built("vault"));
  services.push_back(not_built("sql"));
  services.push_back(not_built("path"));
  services.push_back(not_built("app"));
  return services;
}

}  // namespace qpos::app
