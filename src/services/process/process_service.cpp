/*
 * Turns the two page commands into calls of the host's exit and restart functions, on the calling
 * thread. Each branch returns after its reply, so a call is answered at most once.
 */
#include "services/process/process_service.hpp"

#include <climits>

#include "bridge/args.hpp"

namespace qpos::services::process {
namespace {

Result<int> exit_code(const Call& call) {
  // The bounds handed to the reader are those of int, which keeps the cast below from losing
  // anything; an absent code counts as 0.
  auto code = optional_integer_arg(call, "code", {INT_MIN, INT_MAX});
  if (!code) return std::move(code).error();
  return static_cast<int>(code->value_or(0));
}

}  // namespace

Service make_process_service(const platform::Host& host) {
  return Service{"process", [&host](const Call& call, const Reply& reply) {
                   if (call.command == "exit") {
                     // Tested before the arguments are read, since calling an empty std::function
                     // would throw.
                     if (!host.exit) return reply(fail("exit is not available"));
                     auto code = exit_code(call);
                     if (!code) return reply(std::move(code).error());
                     host.exit(*code);
                     return reply(Json(nullptr));
                   }
                   if (call.command == "restart") {
                     if (!host.restart) return reply(fail("restart is not available"));
                     auto restarted = host.restart();
                     if (!restarted) return reply(std::move(restarted).error());
                     return reply(Json(nullptr));
                   }
                   reply(bridge::unknown_service_command("process", call.command));
                 }};
}

}  // namespace qpos::services::process
