#pragma once
// Command names on the bridge. The shell's own commands have bare names;
// service commands are named "plugin:{namespace}|{command}".
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace qpos::bridge {

struct ServiceCommand {
  std::string_view name_space;
  std::string_view command;
};

// True for every name in the service form, whole or not.
bool names_a_service(std::string_view name);

// The two halves of "plugin:{namespace}|{command}"; none when `name` is not
// of that form.
std::optional<ServiceCommand> split_service_command(std::string_view name);

// "plugin:{namespace}|{command}"
std::string service_command_name(std::string_view name_space, std::string_view command);

// Whether a call of `name` may be dispatched ahead of a long call sent
// before it and still being read: a query of the database, which reads the
// last commit, and a call whose answer the page has not had cannot be in it.
bool reads_the_last_commit(std::string_view name);

// "Command {name} not found": no command of that name.
Error command_not_found(std::string_view name);

// "Command {name} not found" for a command its service does not have.
Error unknown_service_command(std::string_view name_space, std::string_view command);

}  // namespace qpos::bridge
