/*
 * Reads string members from a call's JSON arguments and words the refusals. string_arg builds on
 * optional_string_arg: it passes a type error on unchanged and turns an empty result into a
 * missing-key error.
 */
#include "services/http/call_args.hpp"

namespace qpos::services {

std::string json_kind_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "a sequence";
    case Json::value_t::object:
      return "a map";
    case Json::value_t::number_float:
      return "a floating point number";
    default:
      return "an integer";
  }
}

Error arg_fault(std::string_view command, std::string_view key, std::string_view description) {
  return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
              "`: " + std::string(description));
}

Result<std::optional<std::string>> optional_string_arg(const Json& args, std::string_view command,
                                                       std::string_view key) {
  // Arguments that are no object count as having no members, so string_arg reports a missing key
  // for them, not a wrong type.
  if (!args.is_object()) return std::optional<std::string>{};
  const auto it = args.find(std::string(key));
  if (it == args.end() || it->is_null()) return std::optional<std::string>{};
  // No conversion is tried: {"url": 5} is refused with "invalid type: an integer, expected a
  // string".
  if (!it->is_string()) {
    return arg_fault(command, key, "invalid type: " + json_kind_text(*it) + ", expected a string");
  }
  return std::optional<std::string>(it->get<std::string>());
}

Result<std::string> string_arg(const Json& args, std::string_view command, std::string_view key) {
  auto value = optional_string_arg(args, command, key);
  if (!value) return std::move(value).error();
  // A null member arrives here as empty, so it is refused as missing; an empty string is a value
  // and passes.
  if (!value->has_value()) {
    return arg_fault(
        command, key,
        "command " + std::string(command) + " missing required key " + std::string(key));
  }
  return std::move(**value);
}

}  // namespace qpos::services
