#pragma once
// Process control for the page (namespace "process"). Ending and restarting
// the program belong to the host.
//
// Commands (arguments -> reply):
//
//   exit {code?: integer = 0} -> null (when the host returns at all)
//   restart {} -> null, or the host's failure text
//
// When the host lends neither, the call is refused with "{command} is not
// available".
#include "platform/host.hpp"
#include "services/service.hpp"

namespace qpos::services::process {

// `host` must outlive the service.
Service make_process_service(const platform::Host& host);

}  // namespace qpos::services::process
