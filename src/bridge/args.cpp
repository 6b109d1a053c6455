/*
 * Turns a call's raw JSON arguments into typed values or refusals. The string and integer readers
 * pass a value reader to the shared templates, which fetch the argument through find_arg and word
 * a failure through invalid_arg. Sequences take a shorter way: they stay raw JSON, so their
 * elements are handed on unread.
 */
#include "bridge/args.hpp"

namespace qpos::bridge {
namespace {

// The pointer leads into the call's own arguments and is good only while they live unchanged. A
// key that holds null is found; only an absent key gives nullptr.
const Json* find_arg(const Call& call, std::string_view key) {
  if (!call.args.is_object()) return nullptr;
  const auto found = call.args.find(key);
  return found == call.args.end() ? nullptr : &*found;
}

json::Read<std::vector<std::string>> read_strings(const json::Value& value) {
  return json::read_array<std::string>(value, json::read_string);
}

}  // namespace

Error invalid_arg(const Call& call, std::string_view key, std::string_view description) {
  return fail("invalid args `" + std::string(key) + "` for command `" + call.command +
              "`: " + std::string(description));
}

Error missing_arg(const Call& call, std::string_view key) {
  return invalid_arg(call, key,
                     "command " + call.command + " missing required key " + std::string(key));
}

std::optional<json::Value> optional_arg(const Call& call, std::string_view key) {
  const Json* value = find_arg(call, key);
  if (!value) return std::nullopt;
  return json::from_json(*value);
}

Result<json::Value> required_arg(const Call& call, std::string_view key) {
  std::optional<json::Value> value = optional_arg(call, key);
  if (!value) return missing_arg(call, key);
  return std::move(*value);
}

Result<std::string> string_arg(const Call& call, std::string_view key) {
  return read_arg<std::string>(call, key, json::read_string);
}

Result<std::optional<std::string>> optional_string_arg(const Call& call, std::string_view key) {
  return read_optional_arg<std::string>(call, key, json::read_string);
}

Result<std::vector<std::string>> string_array_arg(const Call& call, std::string_view key) {
  return read_arg<std::vector<std::string>>(call, key, read_strings);
}

json::Read<std::int64_t> read_integer(const json::Value& value, const IntegerRange& range) {
  if (value.kind != json::Kind::integer) return json::invalid_type(value, range.expected);
  bool in_range = false;
  // Negative and other numbers sit in separate fields, so each kind is compared in its own type.
  // With the default range, 9223372036854775808 is above the signed maximum and is refused instead
  // of wrapping to a negative number.
  if (value.negative) {
    in_range = value.signed_integer >= range.min && value.signed_integer <= range.max;
  } else {
    // A negative maximum must be ruled out before the cast, since -1 would become the largest
    // unsigned value and let everything through. The minimum is cast only when positive: with a
    // range of 1 to 10, 0 passes the first comparison and fails the last.
    in_range = range.max >= 0 && value.unsigned_integer <= static_cast<std::uint64_t>(range.max) &&
               (range.min <= 0 || value.unsigned_integer >= static_cast<std::uint64_t>(range.min));
  }
  if (!in_range) return json::invalid_value(value, range.expected);
  // The range test has already held the unsigned value to the signed maximum, so this cast cannot
  // overflow.
  return value.negative ? value.signed_integer : static_cast<std::int64_t>(value.unsigned_integer);
}

Result<std::int64_t> integer_arg(const Call& call, std::string_view key,
                                 const IntegerRange& range) {
  // Capturing the range by reference is enough, as the reader runs before this function returns.
  return read_arg<std::int64_t>(call, key,
                                [&range](const json::Value& v) { return read_integer(v, range); });
}

Result<std::optional<std::int64_t>> optional_integer_arg(const Call& call, std::string_view key,
                                                         const IntegerRange& range) {
  return read_optional_arg<std::int64_t>(
      call, key, [&range](const json::Value& v) { return read_integer(v, range); });
}

json::Read<Json> read_sequence(const Json& value) {
  if (value.is_null()) return Json::array();
  if (!value.is_array()) return json::invalid_type(json::from_json(value), "a sequence");
  return value;
}

Result<Json> sequence_arg(const Call& call, std::string_view key) {
  const Json* value = find_arg(call, key);
  if (!value) return Json::array();
  json::Read<Json> read = read_sequence(*value);
  if (!read) return invalid_arg(call, key, read.error().description);
  return std::move(read).value();
}

}  // namespace qpos::bridge
