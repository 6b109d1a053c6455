#pragma once
// The platform services the page reaches, in their registration order.
#include <functional>
#include <vector>

#include "app/context.hpp"
#include "services/service.hpp"

namespace qpos::app {

// What the window layer lends to the services that act on the process.
struct ShellHooks {
  std::function<void(int code)> exit;
  std::function<void()> restart;
};

std::vector<services::Service> make_services(const AppContext& context, const ShellHooks& hooks);

}  // namespace qpos::app
