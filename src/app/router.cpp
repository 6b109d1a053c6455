/*
 * Sorts calls by the form of their command. Own commands are read at once, then either answered in
 * place or, for printer work, queued on the worker. The others must pass the grant test before a
 * service is sought by namespace, and the scope that test yields travels on with the call.
 */
#include "app/router.hpp"

#include <algorithm>

#include "app/dispatcher.hpp"
#include "bridge/command.hpp"

namespace qpos::app {

Router::Router(const AppContext& context, std::vector<services::Service> services)
    : context_(context), services_(std::move(services)) {}

void Router::call(std::string_view command, Json args, const bridge::Caller& caller,
                  const bridge::Reply& answer) const {
  if (!bridge::names_a_service(command)) {
    auto own = read_own_command(command, std::move(args));
    if (!own) {
      answer(bridge::command_not_found(command));
    } else if (auto* work = std::get_if<PrinterWork>(&*own)) {
      // The job runs after this call may have returned, so it owns the work and a copy of `answer`
      // instead of references.
      printing_->post([work = std::move(*work), answer] { answer(work()); });
    } else {
      answer(std::get<Result<Json>>(std::move(*own)));
    }
    return;
  }
  auto scope = bridge::check_grant(context_.grants, command, caller);
  if (!scope) {
    answer(std::move(scope).error());
    return;
  }
  const auto name = bridge::split_service_command(command);  // whole: the grant test passed
  const auto service =
      std::find_if(services_.begin(), services_.end(),
                   [&](const services::Service& s) { return s.name_space == name->name_space; });
  if (service == services_.end()) {
    answer(fail("Command " + std::string(command) + " is not available in this shell"));
    return;
  }
  service->handle(bridge::Call{std::string(name->command), std::move(args), std::move(*scope)},
                  answer);
}

void Router::stop_services() const {
  for (const services::Service& service : services_) {
    if (service.stop) service.stop();
  }
}

bridge::CallHandler Router::handler() const {
  // The handler keeps a bare pointer to this router, so the router must outlive it.
  return
      [this](const std::string& command, Json args, bool local_page, const bridge::Reply& answer) {
        call(command, std::move(args), bridge::Caller{"main", local_page}, answer);
      };
}

}  // namespace qpos::app
