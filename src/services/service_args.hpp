#pragma once
// Argument readers for service commands: the same fault texts as the own
// commands ("invalid args `{key}` for command `{command}`: {description}").
#include <optional>
#include <string>
#include <string_view>

#include "common/json_reader.hpp"
#include "services/service.hpp"

namespace qpos::services {

inline Error invalid_arg(const Call& call, std::string_view key, std::string_view description) {
  return fail("invalid args `" + std::string(key) + "` for command `" + call.command +
              "`: " + std::string(description));
}

// The argument under `key`, or none when the key is absent.
inline std::optional<json::Value> optional_arg(const Call& call, std::string_view key) {
  if (!call.args.is_object()) return std::nullopt;
  const auto found = call.args.find(std::string(key));
  if (found == call.args.end()) return std::nullopt;
  return json::from_json(*found);
}

inline Result<json::Value> required_arg(const Call& call, std::string_view key) {
  std::optional<json::Value> value = optional_arg(call, key);
  if (!value) {
    return invalid_arg(call, key,
                       "command " + call.command + " missing required key " + std::string(key));
  }
  return std::move(*value);
}

// Reads a required argument with one of the reader's value readers.
template <class T, class Reader>
Result<T> read_arg(const Call& call, std::string_view key, Reader reader) {
  Result<json::Value> value = required_arg(call, key);
  if (!value) return value.error();
  json::Read<T> read = reader(*value);
  if (!read) return invalid_arg(call, key, read.error().description);
  return std::move(read).value();
}

inline Result<std::string> string_arg(const Call& call, std::string_view key) {
  return read_arg<std::string>(call, key, json::read_string);
}

}  // namespace qpos::services
