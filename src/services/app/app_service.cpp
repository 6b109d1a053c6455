/*
 * Answers from the AppInfo moved into the handler, or with a constant, within the call itself:
 * each branch replies once and returns, and a command that matches none of the names falls through
 * to the unknown-command reply.
 */
#include "services/app/app_service.hpp"

namespace qpos::services::app {

Service make_app_service(AppInfo info) {
  return Service{
      "app", [info = std::move(info)](const Call& call, const Reply& reply) {
        const std::string& c = call.command;
        if (c == "version") return reply(Json(info.version));
        if (c == "name") return reply(Json(info.name));
        if (c == "identifier") return reply(Json(info.identifier));
        if (c == "bundle_type") return reply(Json(nullptr));
        if (c == "supports_multiple_windows") return reply(Json(false));
        if (c == "register_listener" || c == "remove_listener") {
          return reply(fail(c + " is not supported: the application raises no events on this "
                                "platform"));
        }
        reply(bridge::unknown_service_command("app", c));
      }};
}

}  // namespace qpos::services::app
