#pragma once
// Process control for the page (namespace "process"). Ending and restarting
// the program belong to the window layer, which supplies the hooks.
//
// Commands (arguments -> reply):
//
//   exit {code?: integer = 0} -> null (when the hook returns at all)
//   restart {} -> null, or the hook's failure text
//
// A missing hook refuses the call with "{command} is not available".
#include <functional>

#include "services/service.hpp"

namespace qpos::services {

struct ProcessHooks {
  std::function<void(int code)> exit;
  std::function<Result<void>()> restart;  // starts the program again and ends this one
};

Service make_process_service(ProcessHooks hooks);

}  // namespace qpos::services
