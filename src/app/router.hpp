#pragma once
// Routes one call from the page: the shell's own commands to the
// dispatcher, "plugin:{namespace}|{command}" calls through the grant test to
// their service.
#include <memory>
#include <string_view>
#include <vector>

#include "app/context.hpp"
#include "bridge/call.hpp"
#include "common/worker.hpp"
#include "services/service.hpp"

namespace qpos::app {

class Router {
 public:
  Router(const AppContext& context, std::vector<services::Service> services);

  // Answers exactly once through `answer`: own commands before returning,
  // except the printer's, which answer from the printer thread; service
  // calls from whatever thread finishes them.
  void call(std::string_view command, Json args, const bridge::Caller& caller,
            const bridge::Reply& answer) const;

  // The router as the transports take it: calls from the main window.
  bridge::CallHandler handler() const;

  // Asks every service to finish soon (see services::Service::stop); the
  // answers still owed then come without a long wait.
  void stop_services() const;

  const AppContext& context() const { return context_; }

 private:
  const AppContext& context_;
  std::vector<services::Service> services_;
  // The printer commands, one at a time in the order asked, away from the
  // thread that draws the window: a printer that is slow, full or gone holds
  // only them. Last: finishes its jobs before the rest goes.
  std::unique_ptr<Worker> printing_ = std::make_unique<Worker>();
};

}  // namespace qpos::app
