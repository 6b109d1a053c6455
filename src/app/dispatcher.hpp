#pragma once
// The dispatcher of the shell's own commands.
#include <optional>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace qpos::app {

// Runs one of the own commands. Answers std::nullopt when `command` names
// none of them (the caller then reports "Command {command} not found").
std::optional<Result<Json>> invoke_handler(std::string_view command, Json args);

}  // namespace qpos::app
