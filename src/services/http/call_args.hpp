#pragma once
// Reading a service call's arguments, with refusal texts of the same family
// the command bridge uses ("invalid args `url` for command `fetch`: ...").
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace qpos::services {

// "null", "a boolean", "a string", ... : the kind of a JSON value in words.
std::string json_kind_text(const Json& value);

Error arg_fault(std::string_view command, std::string_view key, std::string_view description);

// A required string member of `args`.
Result<std::string> string_arg(const Json& args, std::string_view command, std::string_view key);

// An optional string member: absent or null gives std::nullopt.
Result<std::optional<std::string>> optional_string_arg(const Json& args, std::string_view command,
                                                       std::string_view key);

}  // namespace qpos::services
