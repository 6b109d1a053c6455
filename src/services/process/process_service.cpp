#include "services/process/process_service.hpp"

#include <climits>

#include "services/args/service_args.hpp"

namespace qpos::services {
namespace {

Result<int> exit_code(const Call& call) {
  auto code = optional_integer_arg(call, "code", {INT_MIN, INT_MAX});
  if (!code) return std::move(code).error();
  return static_cast<int>(code->value_or(0));
}

}  // namespace

Service make_process_service(ProcessHooks hooks) {
  return Service{"process", [hooks = std::move(hooks)](const Call& call, const Reply& reply) {
                   if (call.command == "exit") {
                     if (!hooks.exit) return reply(fail("exit is not available"));
                     auto code = exit_code(call);
                     if (!code) return reply(std::move(code).error());
                     hooks.exit(*code);
                     return reply(Json(nullptr));
                   }
                   if (call.command == "restart") {
                     if (!hooks.restart) return reply(fail("restart is not available"));
                     auto restarted = hooks.restart();
                     if (!restarted) return reply(std::move(restarted).error());
                     return reply(Json(nullptr));
                   }
                   reply(fail("Command plugin:process|" + call.command + " not found"));
                 }};
}

}  // namespace qpos::services
