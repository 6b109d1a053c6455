#pragma once
// The shape every platform service has towards the bridge.
//
// A service call arrives with the command name (without the
// "plugin:{namespace}|" prefix), its JSON arguments and the scope entries
// that the grant table attaches to it. The service answers exactly once
// through `Reply`, from whatever thread finished the work; the bridge carries
// the answer back to the page. Work that may block (SQLite, the network, the
// disk) must not run on the calling thread.
#include <functional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace qpos::services {

using Reply = std::function<void(Result<Json>)>;

// Allow and deny entries, each an object with one key "url" or "path".
struct Scope {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

struct Call {
  std::string command;
  Json args;
  Scope scope;
};

using Handler = std::function<void(Call call, Reply reply)>;

struct Service {
  std::string name_space;  // "sql", "http", ...
  Handler handle;
};

}  // namespace qpos::services
