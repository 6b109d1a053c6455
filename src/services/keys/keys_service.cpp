/*
 * Passes the page's requests for scanner key runs to the window's hooks on the host and turns each
 * run into JSON. A next_run call is answered later, from the callback given to the host, while
 * stop is answered as soon as its hook returns.
 */
#include "services/keys/keys_service.hpp"

#include <utility>

namespace qpos::services::keys {

namespace {

constexpr const char* kNoWindowText = "Holding a scanner's keys needs the till's window";

}  // namespace

Json key_run_json(const std::optional<platform::KeyRun>& run) {
  if (!run) return Json(nullptr);
  Json keys = Json::array();
  for (const platform::HeldKey& key : run->keys) {
    keys.push_back(Json{{"key", key.key}, {"gap", key.gap_ms}, {"lag", key.lag_ms}});
  }
  // A run without a lead key has no lead time either, so both become null whatever lead_time
  // holds.
  return Json{{"lead", run->lead ? Json(*run->lead) : Json(nullptr)},
              {"leadTime", run->lead ? Json(run->lead_time) : Json(nullptr)},
              {"keys", std::move(keys)}};
}

Service make_keys_service(const platform::Host& host) {
  return {"keys", [&host](const Call& call, const Reply& reply) {
            if (call.command == "next_run") {
              if (!host.next_key_run) return reply(fail(kNoWindowText));
              // The callback keeps its own copy of reply, since it may run after this handler has
              // returned.
              host.next_key_run([reply](const std::optional<platform::KeyRun>& run) {
                reply(key_run_json(run));
              });
              return;
            }
            if (call.command == "stop") {
              if (!host.stop_key_runs) return reply(fail(kNoWindowText));
              host.stop_key_runs();
              return reply(Json(nullptr));
            }
            reply(bridge::unknown_service_command("keys", call.command));
          }};
}

}  // namespace qpos::services::keys
