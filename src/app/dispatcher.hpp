#pragma once
// The dispatcher of the shell's own commands.
#include <functional>
#include <optional>
#include <string_view>
#include <variant>

#include "common/json.hpp"
#include "common/result.hpp"

namespace qpos::app {

// The work of a printer command whose arguments have been read: it waits on
// the printer (seconds when it is slow or gone), so callers with a window run
// it off the UI thread, one such job at a time.
using PrinterWork = std::function<Result<Json>()>;

// An own command read: its answer, or the printer work still to run.
using OwnCall = std::variant<Result<Json>, PrinterWork>;

// Reads one of the own commands and runs it, except for the printer work,
// which it hands back. Answers std::nullopt when `command` names none of them
// (the caller then reports "Command {command} not found").
std::optional<OwnCall> read_own_command(std::string_view command, Json args);

}  // namespace qpos::app
