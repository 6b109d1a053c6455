#include "services/process/process_service.hpp"

#include <climits>

namespace qpos::services {
namespace {

Result<int> exit_code(const Json& args) {
  const auto it = args.is_object() ? args.find("code") : args.end();
  if (!args.is_object() || it == args.end() || it->is_null()) return 0;
  if (!it->is_number_integer() || it->get<long long>() < INT_MIN ||
      it->get<long long>() > INT_MAX) {
    return fail("invalid args `code` for command `exit`: invalid value: " + it->dump() +
                ", expected an integer");
  }
  return static_cast<int>(it->get<long long>());
}

}  // namespace

Service make_process_service(ProcessHooks hooks) {
  return Service{"process", [hooks = std::move(hooks)](Call call, Reply reply) {
                   if (call.command == "exit") {
                     if (!hooks.exit) return reply(fail("exit is not available"));
                     auto code = exit_code(call.args);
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
