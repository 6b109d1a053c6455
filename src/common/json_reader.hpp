#pragma once
// Strict JSON record reader.
//
// The stores and the command arguments are read into plain records with
// refusal texts of one fixed family ("missing field `x`", "invalid type:
// string \"a\", expected a boolean", ... " at line 3 column 17"). Everything
// that produces those texts lives here so that each record reader is a few
// lines of field handling.
//
// A document is parsed into a `Value` tree that remembers byte offsets; a
// `Fault` carries the offset at which a refusal is reported. Values made from
// bridge arguments have no offsets and their faults are reported bare.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace qpos::json {

enum class Kind { null, boolean, integer, floating, string, array, object };

struct Member;

struct Value {
  Kind kind = Kind::null;
  bool boolean = false;
  // Integers: a negative one is held in `signed_integer`, any other in
  // `unsigned_integer`; `negative` tells which.
  bool negative = false;
  std::int64_t signed_integer = 0;
  std::uint64_t unsigned_integer = 0;
  double floating = 0.0;
  std::string text;             // string content (decoded, UTF-8)
  std::vector<Value> items;     // array elements
  std::vector<Member> members;  // object members in text order, duplicates kept
  bool positioned = false;      // offsets below are meaningful
  std::size_t begin = 0;        // offset of the value's first byte
  std::size_t end = 0;          // offset one past its last byte
};

struct Member {
  std::string key;
  Value value;
  std::size_t after_key = 0;  // offset of the first non-blank byte after the key
  // Offset of the first non-blank byte after the value (the ',' or '}' that
  // follows it); faults that surface only after the value are reported there.
  std::size_t after_value = 0;
};

// A refusal: the description and, for documents, where it is reported.
struct Fault {
  std::string description;
  std::optional<std::size_t> offset;
};

template <class T>
using Read = Result<T, Fault>;

// Parses a whole document: one value, surrounding white space, nothing else.
Read<Value> parse(std::string_view text);

// A value received over the bridge (no offsets).
Value from_json(const Json& value);

// "<description> at line L column C" when the fault has an offset into `text`,
// else the description alone.
std::string located(const Fault& fault, std::string_view text);

// What a value is, as refusal texts name it: `string "a"`, "integer `5`",
// "floating point `1.5`", "boolean `true`", "null", "sequence", "map".
std::string describe(const Value& value);

Fault invalid_type(const Value& found, std::string_view expected);
Fault invalid_value(const Value& found, std::string_view expected);
Fault invalid_length(std::size_t given, std::string_view expected, const Value& sequence);
Fault missing_field(std::string_view field, const Value& object);
Fault duplicate_field(std::string_view field, const Member& member);
Fault unknown_variant(const Value& tag, std::span<const std::string_view> variants);

// Scalars with strict types.
Read<std::string> read_string(const Value& value);   // expects "a string"
Read<bool> read_bool(const Value& value);            // expects "a boolean"
Read<std::uint8_t> read_u8(const Value& value);      // expects "u8"
Read<std::uint16_t> read_u16(const Value& value);    // expects "u16"
Read<std::uint64_t> read_usize(const Value& value);  // expects "usize"

// A list of records: an array whose elements are read one by one; the first
// refused element refuses the list.
template <class T>
Read<std::vector<T>> read_array(const Value& value,
                                const std::function<Read<T>(const Value&)>& element);

// Structs, read from the object form (keys in any order, unknown keys
// skipped, a known key twice refused) or the array form (fields by position,
// trailing fields with defaults may be left off).
struct Field {
  std::string_view name;
  bool required = true;
};

struct Shape {
  std::string_view expecting;     // e.g. "struct PrinterSettings"
  std::span<const Field> fields;  // in declaration order
};

// Called once for each field found, in text order, with its index in
// `Shape::fields`; answers a fault to stop reading.
using FieldSink = std::function<std::optional<Fault>(std::size_t field, const Value& value)>;

std::optional<Fault> read_struct(const Value& value, const Shape& shape, const FieldSink& on_field);

// Internally tagged enums: an object whose `tag_key` names the variant, or an
// array whose first element is the variant name followed by its fields.
struct Variant {
  std::string_view name;  // e.g. "text"
  Shape shape;            // expecting e.g. "struct variant Node::Text"
};

struct Tagged {
  std::string_view tag_key;    // "type", "kind"
  std::string_view expecting;  // "internally tagged enum Node"
  std::span<const Variant> variants;
};

// Reads the tag, then the chosen variant's fields through `on_field`
// (variant index, field index, value). `variant` receives the variant read.
using VariantFieldSink =
    std::function<std::optional<Fault>(std::size_t variant, std::size_t field, const Value& value)>;

std::optional<Fault> read_tagged(const Value& value, const Tagged& shape, std::size_t& variant,
                                 const VariantFieldSink& on_field);

template <class T>
Read<std::vector<T>> read_array(const Value& value,
                                const std::function<Read<T>(const Value&)>& element) {
  if (value.kind != Kind::array) return invalid_type(value, "a sequence");
  std::vector<T> out;
  out.reserve(value.items.size());
  for (const Value& item : value.items) {
    Read<T> read = element(item);
    if (!read) return std::move(read).error();
    out.push_back(std::move(read).value());
  }
  return out;
}

}  // namespace qpos::json
