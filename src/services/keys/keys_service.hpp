#pragma once
// A scanner's keys for the page's scan router (namespace "keys"): the window
// holds back the keys of a fast run while the router asks for them, and
// hands them over as one, sparing each key its own trip through the web
// view.
//
//   next_run {} -> {lead: string | null, leadTime: number | null,
//                   keys: [{key: string, gap: number, lag: number}]},
//     or null once the page went, the router stopped asking, or the window
//     closes. `lead` is the key that began the run and went to the page as
//     usual, `leadTime` its own time (the keyboard's clock, milliseconds);
//     `key` is a character or "Enter", `gap` the milliseconds since
//     the key before it by the keyboard's clock, `lag` how long the window
//     took to get to it. Several calls may wait; runs answer the oldest.
//   stop {} -> null: answers every waiting call, the keys held so far to
//     the oldest.
//
// Without a window (the stdio bridge) both are refused with "Holding a
// scanner's keys needs the till's window".
#include "platform/host.hpp"
#include "services/service.hpp"

namespace qpos::services::keys {

// `host` must outlive the service.
Service make_keys_service(const platform::Host& host);

// A run as the page reads it.
Json key_run_json(const std::optional<platform::KeyRun>& run);

}  // namespace qpos::services::keys
