#pragma once
// The shape every platform service has towards the bridge.
//
// A service call arrives with the command name (without the
// "plugin:{namespace}|" prefix), its JSON arguments and the scope entries
// that the grant table attaches to it. The service answers exactly once
// through `Reply`, from whatever thread finished the work; the bridge carries
// the answer back to the page. Work that may block (SQLite, the network, the
// disk) must not run on the calling thread. A command the service does not
// have is answered with `bridge::unknown_service_command`.
#include <functional>
#include <string>

#include "bridge/call.hpp"
#include "bridge/command.hpp"

namespace qpos::services {

using bridge::Call;
using bridge::Reply;
using bridge::Scope;

using Handler = std::function<void(Call call, Reply reply)>;

struct Service {
  std::string name_space;  // "sql", "http", ...
  Handler handle;
  // Asks the service to finish soon, when the window closes: work that may
  // wait long (on the network) stops and answers at once; work that changes
  // what is stored completes. Calls made later are still answered. None when
  // everything the service does ends by itself soon.
  std::function<void()> stop;
};

}  // namespace qpos::services
