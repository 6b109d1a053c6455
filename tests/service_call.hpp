#pragma once
// Calls a platform service the way the bridge does and waits for its one
// reply (bounded, so a service that never answers fails the test instead of
// hanging it).
#include <chrono>
#include <future>
#include <memory>

#include "services/service.hpp"

namespace qpos::testing {

inline Result<Json> call_service(const services::Service& service, std::string command,
                                 Json args = Json::object(), services::Scope scope = {}) {
  auto promise = std::make_shared<std::promise<Result<Json>>>();
  auto future = promise->get_future();
  service.handle(services::Call{std::move(command), std::move(args), std::move(scope)},
                 [promise](Result<Json> r) { promise->set_value(std::move(r)); });
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    return fail("no reply from the service");
  }
  return future.get();
}

}  // namespace qpos::testing
