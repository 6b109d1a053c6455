/*
 * Finds a command's grant by its full name, tests the caller's window and page against it, and
 * answers the grant's scope joined with its namespace's; each failed test gives the same refusal
 * text.
 */
#include "bridge/grants.hpp"

#include "bridge/command.hpp"

namespace qpos::bridge {

Result<Scope> check_grant(const GrantTable& grants, std::string_view name, const Caller& caller) {
  const auto refused = [&] { return fail("Command " + std::string(name) + " not allowed by ACL"); };
  const auto found = grants.commands.find(name);
  const auto command = split_service_command(name);
  if (found == grants.commands.end() || !command) return refused();
  const CommandGrant& grant = found->second;
  if (grant.window != caller.window || (grant.local_only && !caller.local_page)) return refused();
  Scope scope = grant.scope;
  if (const auto wide = grants.namespace_scopes.find(command->name_space);
      wide != grants.namespace_scopes.end()) {
    // Both lists are appended, so a namespace's deny entries reach the service even when the grant
    // has none.
    scope.allow.insert(scope.allow.end(), wide->second.allow.begin(), wide->second.allow.end());
    scope.deny.insert(scope.deny.end(), wide->second.deny.begin(), wide->second.deny.end());
  }
  return scope;
}

}  // namespace qpos::bridge
