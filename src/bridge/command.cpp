/*
 * Recognises, splits and builds service command names; the split copies nothing, so the string
 * passed in must outlive the halves it gives.
 */
#include "bridge/command.hpp"

namespace qpos::bridge {

namespace {
constexpr std::string_view kServicePrefix = "plugin:";
}

bool names_a_service(std::string_view name) { return name.starts_with(kServicePrefix); }

std::optional<ServiceCommand> split_service_command(std::string_view name) {
  if (!names_a_service(name)) return std::nullopt;
  const std::string_view rest = name.substr(kServicePrefix.size());
  // The first bar ends the namespace: "plugin:a|b|c" gives "a" and "b|c", and either half may be
  // empty.
  const auto bar = rest.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  return ServiceCommand{rest.substr(0, bar), rest.substr(bar + 1)};
}

std::string service_command_name(std::string_view name_space, std::string_view command) {
  std::string name(kServicePrefix);
  name += name_space;
  name += '|';
  name += command;
  return name;
}

// Compares the whole name, so other commands of the same namespace keep their turn.
bool reads_the_last_commit(std::string_view name) { return name == "plugin:sql|select"; }

Error command_not_found(std::string_view name) {
  return fail("Command " + std::string(name) + " not found");
}

Error unknown_service_command(std::string_view name_space, std::string_view command) {
  return command_not_found(service_command_name(name_space, command));
}

}  // namespace qpos::bridge
