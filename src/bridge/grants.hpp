#pragma once
// The grant test every service call passes before it reaches its service.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "bridge/call.hpp"
#include "common/result.hpp"

namespace qpos::bridge {

// One grant: which window label may call the command, from local pages only,
// and the scope entries handed to the service.
struct CommandGrant {
  std::string window = "main";
  bool local_only = true;
  Scope scope;
};

struct GrantTable {
  // Keyed by the full command name, "plugin:{namespace}|{command}".
  std::map<std::string, CommandGrant, std::less<>> commands;
  // Service-wide scopes by namespace, added to every grant of the namespace.
  std::map<std::string, Scope, std::less<>> namespace_scopes;
};

// Answers the scope to hand to the service, or the refusal text
// "Command {name} not allowed by ACL".
Result<Scope> check_grant(const GrantTable& grants, std::string_view name, const Caller& caller);

}  // namespace qpos::bridge
