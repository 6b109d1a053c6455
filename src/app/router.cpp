#include "app/router.hpp"

#include <algorithm>

#include "app/dispatcher.hpp"

namespace qpos::app {

namespace {
constexpr std::string_view kPluginPrefix = "plugin:";
}

Router::Router(const AppContext& context, std::vector<services::Service> services)
    : context_(context), services_(std::move(services)) {}

void Router::call(std::string_view command, Json args, const Caller& caller,
                  const services::Reply& answer) const {
  if (!command.starts_with(kPluginPrefix)) {
    auto handled = invoke_handler(command, args);
    if (!handled) {
      answer(fail("Command " + std::string(command) + " not found"));
      return;
    }
    answer(std::move(*handled));
    return;
  }
  auto scope = check_grant(context_, command, caller);
  if (!scope) {
    answer(std::move(scope).error());
    return;
  }
  const auto bar = command.find('|');
  const std::string_view name_space =
      command.substr(kPluginPrefix.size(), bar - kPluginPrefix.size());
  const auto service =
      std::find_if(services_.begin(), services_.end(),
                   [&](const services::Service& s) { return s.name_space == name_space; });
  if (service == services_.end()) {
    answer(fail("Command " + std::string(command) + " is not available in this shell"));
    return;
  }
  service->handle(
      services::Call{std::string(command.substr(bar + 1)), std::move(args), std::move(*scope)},
      answer);
}

}  // namespace qpos::app
