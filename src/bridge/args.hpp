#pragma once
// Reading a call's arguments, for the shell's own commands and the services
// alike. Every refusal reads "invalid args `{key}` for command `{command}`:
// {description}", the description coming from the strict record reader.
//
// A required argument that is absent is refused as missing; one that is
// present is read, so null is refused as the wrong type. An optional
// argument that is absent or null gives none.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/call.hpp"
#include "common/json_reader.hpp"

namespace qpos::bridge {

Error invalid_arg(const Call& call, std::string_view key, std::string_view description);
Error missing_arg(const Call& call, std::string_view key);

// The argument under `key` as the record reader sees it, or none when absent
// (also when the arguments are not a map).
std::optional<json::Value> optional_arg(const Call& call, std::string_view key);
Result<json::Value> required_arg(const Call& call, std::string_view key);

// Reads a required argument with one of the record reader's value readers.
template <class T, class Reader>
Result<T> read_arg(const Call& call, std::string_view key, Reader reader) {
  Result<json::Value> value = required_arg(call, key);
  if (!value) return value.error();
  json::Read<T> read = reader(*value);
  if (!read) return invalid_arg(call, key, read.error().description);
  return std::move(read).value();
}

// Reads an optional argument: absent or null gives none.
template <class T, class Reader>
Result<std::optional<T>> read_optional_arg(const Call& call, std::string_view key, Reader reader) {
  std::optional<json::Value> value = optional_arg(call, key);
  if (!value || value->kind == json::Kind::null) return std::optional<T>{};
  json::Read<T> read = reader(*value);
  if (!read) return invalid_arg(call, key, read.error().description);
  return std::optional<T>(std::move(read).value());
}

Result<std::string> string_arg(const Call& call, std::string_view key);
Result<std::optional<std::string>> optional_string_arg(const Call& call, std::string_view key);
Result<std::vector<std::string>> string_array_arg(const Call& call, std::string_view key);

// Reads several arguments in turn for a body that needs them all: the first
// refusal is kept and the reads after it give none.
class ArgReader {
 public:
  explicit ArgReader(const Call& call) : call_(call) {}

  const std::optional<Error>& fault() const { return fault_; }

  template <class T, class Reader>
  std::optional<T> required(std::string_view key, Reader reader) {
    if (fault_) return std::nullopt;
    return keep(read_arg<T>(call_, key, reader));
  }

  // Absent or null gives none; anything else is read.
  template <class T, class Reader>
  std::optional<std::optional<T>> optional(std::string_view key, Reader reader) {
    if (fault_) return std::nullopt;
    return keep(read_optional_arg<T>(call_, key, reader));
  }

  std::optional<std::string> string(std::string_view key) {
    return required<std::string>(key, json::read_string);
  }
  std::optional<bool> boolean(std::string_view key) { return required<bool>(key, json::read_bool); }

 private:
  template <class T>
  std::optional<T> keep(Result<T> read) {
    if (!read) {
      fault_ = std::move(read).error();
      return std::nullopt;
    }
    return std::move(read).value();
  }

  const Call& call_;
  std::optional<Error> fault_;
};

// Whole numbers within [min, max]; `expected` names them in refusals.
struct IntegerRange {
  std::int64_t min = std::numeric_limits<std::int64_t>::min();
  std::int64_t max = std::numeric_limits<std::int64_t>::max();
  std::string_view expected = "an integer";
};

json::Read<std::int64_t> read_integer(const json::Value& value, const IntegerRange& range);

Result<std::int64_t> integer_arg(const Call& call, std::string_view key,
                                 const IntegerRange& range = {});
Result<std::optional<std::int64_t>> optional_integer_arg(const Call& call, std::string_view key,
                                                         const IntegerRange& range = {});

// A sequence handed on whole (SQL parameters), as received: null gives an
// empty one.
json::Read<Json> read_sequence(const Json& value);

// The sequence argument under `key`; absent gives an empty one.
Result<Json> sequence_arg(const Call& call, std::string_view key);

}  // namespace qpos::bridge
