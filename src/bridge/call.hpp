#pragma once
// One call from the page as every transport hands it on, and the shape of a
// call that reaches a platform service.
#include <functional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace qpos::bridge {

// Receives a call's one answer, from whatever thread finished the work.
using Reply = std::function<void(Result<Json>)>;

// Takes one call off a transport: the command as sent, its arguments, and
// whether the page that sent it is one the shell serves itself.
using CallHandler =
    std::function<void(std::string command, Json args, bool local_page, Reply answer)>;

// Who is calling: the window label and whether the page is one the shell
// serves itself.
struct Caller {
  std::string window = "main";
  bool local_page = true;
};

// Allow and deny entries, each an object with one key "url" or "path".
struct Scope {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

// A call on its way to a service: the command without its
// "plugin:{namespace}|" prefix, its arguments and the scope the grant test
// attached to it.
struct Call {
  std::string command;
  Json args;
  Scope scope;
};

}  // namespace qpos::bridge
