// Record-level reading: refusal texts and where they are reported.
//
// A fault found in a value is reported at the value's end (scalars) or its
// start (arrays, objects). A fault that belongs to a whole record is
// reported where reading of that record stops: just after its closing
// bracket for a missing field, at the colon for a repeated key. Variant
// bodies of tagged records are read from a detached copy, so their faults
// carry no offset of their own; the enclosing record places them where its
// own reading stands after the value.
#include "common/json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace qpos::json {
namespace {

// One name gives "`a`", two give "`a` or `b`", three give "one of `a`, `b`, `c`". Callers handle
// an empty list themselves, as unknown_variant does.
std::string quoted_list(std::span<const std::string_view> names) {
  auto tick = [](std::string_view name) { return "`" + std::string(name) + "`"; };
  if (names.size() == 1) return tick(names[0]);
  if (names.size() == 2) return tick(names[0]) + " or " + tick(names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += tick(names[i]);
  }
  return out;
}

// Values built by from_json have no positions, so their faults stay without an offset.
std::optional<std::size_t> end_offset(const Value& value) {
  if (!value.positioned) return std::nullopt;
  return value.end;
}

std::string with_elements(const Shape& shape) {
  std::size_t n = shape.fields.size();
  return std::string(shape.expecting) + " with " + std::to_string(n) +
         (n == 1 ? " element" : " elements");
}

std::string elements_in_sequence(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " element in sequence" : " elements in sequence");
}

// Also drops an offset set by a nested value. The placing functions below leave a fault alone once
// it has an offset, so a leftover one would keep the enclosing record from placing it.
Fault bare(Fault fault) {
  fault.offset.reset();
  return fault;
}

// Where reading of a container stands once the value at `index` has been
// refused without an offset: past the closing bracket when the value was the
// last one, else at the separating comma (objects) or the next element
// (arrays, whose comma has been consumed by then).
Fault placed_after_member(Fault fault, const Value& object, std::size_t index) {
  // An offset set deeper down is the more exact one and is kept.
  if (fault.offset || !object.positioned) return fault;
  // In {"a":1,"b":2} a fault on the first member lands on the comma at offset 6, one on the second
  // at offset 13, past the bracket.
  fault.offset =
      index + 1 == object.members.size() ? object.end : object.members[index].after_value;
  return fault;
}

Fault placed_after_item(Fault fault, const Value& array, std::size_t index) {
  if (fault.offset || !array.positioned) return fault;
  // In [1,2] a fault on the first item lands on offset 3, where the 2 begins.
  fault.offset = index + 1 == array.items.size() ? array.end : array.items[index + 1].begin;
  return fault;
}

std::optional<std::size_t> field_index(const Shape& shape, std::string_view key) {
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    if (shape.fields[i].name == key) return i;
  }
  return std::nullopt;
}

// Whether the struct is read in place (faults keep and get offsets) or as a
// detached variant body (no fault carries an offset).
enum class Placement { in_document, detached };

// Walks the members in text order and hands each known one to `on_field`, then looks for required
// fields that never came. `skipped_key` is the tag of a tagged record, which read_tagged has
// already dealt with; read_struct passes an empty one to skip nothing.
std::optional<Fault> struct_from_members(const Value& object, const Shape& shape,
                                         std::string_view skipped_key, Placement placement,
                                         const FieldSink& on_field) {
  std::vector<bool> seen(shape.fields.size(), false);
  for (std::size_t m = 0; m < object.members.size(); ++m) {
    const Member& member = object.members[m];
    if (!skipped_key.empty() && member.key == skipped_key) continue;
    std::optional<std::size_t> field = field_index(shape, member.key);
    // Unknown keys are ignored, even when repeated; only known fields are checked for duplicates.
    if (!field) continue;
    // Checked before the sink is called, so a second value for a field never overwrites the first.
    if (seen[*field]) {
      Fault fault = duplicate_field(shape.fields[*field].name, member);
      return placement == Placement::detached ? bare(std::move(fault)) : fault;
    }
    seen[*field] = true;
    if (std::optional<Fault> fault = on_field(*field, member.value)) {
      if (placement == Placement::detached) return bare(std::move(*fault));
      return placed_after_member(std::move(*fault), object, m);
    }
  }
  // Runs only once every member has been accepted, so a bad value is reported ahead of a missing
  // field. Of several missing fields, the first in declaration order is named.
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    if (!seen[i] && shape.fields[i].required) {
      Fault fault = missing_field(shape.fields[i].name, object);
      return placement == Placement::detached ? bare(std::move(fault)) : fault;
    }
  }
  return std::nullopt;
}

// Fields by position from `array.items[first..]`.
std::optional<Fault> struct_from_items(const Value& array, std::size_t first, const Shape& shape,
                                       Placement placement, const FieldSink& on_field) {
  // `first` is 1 when the array starts with a tag. read_tagged refuses an empty array beforehand,
  // which keeps this unsigned subtraction from wrapping.
  std::size_t given = array.items.size() - first;
  // An optional field beyond the end of the array is passed over without a call to `on_field`, so
  // the caller's default stands.
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    if (i < given) {
      if (std::optional<Fault> fault = on_field(i, array.items[first + i])) {
        if (placement == Placement::detached) return bare(std::move(*fault));
        return placed_after_item(std::move(*fault), array, first + i);
      }
    } else if (shape.fields[i].required) {
      // The number reported is the index of the missing required field. With one element given and
      // fields required, optional, required, that is 2.
      Fault fault = invalid_length(i, with_elements(shape), array);
      return placement == Placement::detached ? bare(std::move(fault)) : fault;
    }
  }
  if (given <= shape.fields.size()) return std::nullopt;
  if (placement == Placement::detached) {
    return Fault{"invalid length " + std::to_string(given) + ", expected " +
                     elements_in_sequence(shape.fields.size()),
                 std::nullopt};
  }
  // A document stops at the first surplus element; a received value is
  // refused as a whole.
  const Value& surplus = array.items[first + shape.fields.size()];
  // The extra 1 turns the zero-based offset into a one-based column in located(): in [1,2,3] read
  // as two fields, the 3 begins at offset 5 and is reported at column 6.
  if (array.positioned) return Fault{"trailing characters", surplus.begin + 1};
  return Fault{
      "invalid length " + std::to_string(array.items.size()) + ", expected fewer elements in array",
      std::nullopt};
}

// Sets `variant` only on a match. The names gathered along the way serve the refusal text, which
// lists every variant once none has matched.
std::optional<Fault> read_tag(const Value& tag, const Tagged& shape, std::size_t& variant) {
  if (tag.kind != Kind::string) return invalid_type(tag, "variant identifier");
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < shape.variants.size(); ++i) {
    if (shape.variants[i].name == tag.text) {
      variant = i;
      return std::nullopt;
    }
    names.push_back(shape.variants[i].name);
  }
  return unknown_variant(tag, names);
}

// Shortest text that reads back as the same double: plain decimals from
// 1e-5 up to 1e16, scientific form ("1e100", "1.5e-7") outside.
std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string out = std::signbit(value) ? "-" : "";
  if (value == 0.0) return out + "0.0";
  char buffer[64];
  // Without a precision, to_chars gives the fewest digits that read back as the same double. The
  // sign is already in `out`, hence fabs.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                 std::chars_format::scientific);
  std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
  std::size_t e = scientific.find('e');
  std::string digits;
  for (char c : scientific.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = std::stoi(std::string(scientific.substr(e + 1)));
  int length = static_cast<int>(digits.size());
  int point = exponent + 1;  // digits before the decimal point
  // `k` is the number of zeros needed after the digits. 1500 arrives as "1.5e+03": digits "15",
  // exponent 3, point 4, so k is 2 and the text is "1500.0".
  int k = point - length;
  if (k >= 0 && point <= 16) {
    out += digits + std::string(static_cast<std::size_t>(k), '0') + ".0";
  } else if (point > 0 && point <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." +
           digits.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (length == 1) {
    out += digits + "e" + std::to_string(point - 1);
  } else {
    out += digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(point - 1);
  }
  return out;
}

// Combining marks and other characters that extend the one before them:
// written as escapes so the quoted text stays readable.
bool extends_previous(std::uint32_t cp) {
  return (cp >= 0x300 && cp <= 0x36F) || (cp >= 0x483 && cp <= 0x489) ||
         (cp >= 0x591 && cp <= 0x5BD) || (cp >= 0x610 && cp <= 0x61A) ||
         (cp >= 0x64B && cp <= 0x65F) || (cp >= 0x1AB0 && cp <= 0x1AFF) ||
         (cp >= 0x1DC0 && cp <= 0x1DFF) || cp == 0x200C || (cp >= 0x20D0 && cp <= 0x20FF) ||
         (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xFE20 && cp <= 0xFE2F) ||
         (cp >= 0xE0020 && cp <= 0xE007F) || (cp >= 0xE0100 && cp <= 0xE01EF);
}

// Covers control characters, the soft hyphen (0xAD), zero-width and direction marks, line and
// paragraph separators, surrogates, private use areas and the byte order mark (0xFEFF).
bool unprintable(std::uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD || (cp >= 0x600 && cp <= 0x605) ||
         cp == 0x61C || cp == 0x6DD || cp == 0x70F || cp == 0x180E ||
         (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
         (cp >= 0x2060 && cp <= 0x206F) || (cp >= 0xD800 && cp <= 0xF8FF) || cp == 0xFEFF ||
         (cp >= 0xFFF0 && cp <= 0xFFFB) || cp == 0xFFFE || cp == 0xFFFF ||
         (cp >= 0xE0000 && cp <= 0xE001F) || cp >= 0xF0000;
}

// The text between double quotes, with quotes, backslashes and invisible
// characters escaped.
std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    // The length comes from the lead byte alone, and continuation bytes are not checked, so the
    // text is expected to be valid UTF-8.
    std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    // Keeps a sequence cut off at the end of the text from being read past it.
    length = std::min(length, text.size() - i);
    // The shift yields the payload mask of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four.
    std::uint32_t cp = length == 1 ? byte : byte & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    switch (cp) {
      case 0:
        out += "\\0";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        if (extends_previous(cp) || unprintable(cp)) {
          char hex[16];
          std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(cp));
          out += hex;
        } else {
          out.append(text.substr(i, length));
        }
    }
    i += length;
  }
  return out + "\"";
}

// Separates the wrong kind from the wrong range: for a u8, a string is an invalid type, while 300
// or -1 is an invalid value. A floating value is refused as a type even when it is whole.
template <class T>
Read<T> read_unsigned(const Value& value, std::string_view name) {
  if (value.kind != Kind::integer) return invalid_type(value, name);
  if (value.negative || value.unsigned_integer > std::numeric_limits<T>::max()) {
    return invalid_value(value, name);
  }
  return static_cast<T>(value.unsigned_integer);
}

}  // namespace

// Copies the tree recursively and leaves `positioned` false throughout, so faults found in the
// result have no offset.
Value from_json(const Json& json) {
  Value out;
  switch (json.type()) {
    case Json::value_t::boolean:
      out.kind = Kind::boolean;
      out.boolean = json.get<bool>();
      break;
    // The signed type can also hold numbers that are not negative. Those go to `unsigned_integer`,
    // the only field read_unsigned looks at once `negative` is false.
    case Json::value_t::number_integer: {
      auto number = json.get<std::int64_t>();
      out.kind = Kind::integer;
      out.negative = number < 0;
      if (out.negative) {
        out.signed_integer = number;
      } else {
        out.unsigned_integer = static_cast<std::uint64_t>(number);
      }
      break;
    }
    case Json::value_t::number_unsigned:
      out.kind = Kind::integer;
      out.unsigned_integer = json.get<std::uint64_t>();
      break;
    case Json::value_t::number_float:
      out.kind = Kind::floating;
      out.floating = json.get<double>();
      break;
    case Json::value_t::string:
      out.kind = Kind::string;
      out.text = json.get<std::string>();
      break;
    case Json::value_t::array:
      out.kind = Kind::array;
      for (const Json& item : json) out.items.push_back(from_json(item));
      break;
    case Json::value_t::object:
      out.kind = Kind::object;
      for (const auto& [key, item] : json.items()) {
        out.members.push_back(Member{key, from_json(item)});
      }
      break;
    // Binary data has no kind of its own here and is turned into an array of integers, one per
    // byte.
    case Json::value_t::binary:
      out.kind = Kind::array;
      for (std::uint8_t byte : json.get_binary()) {
        Value item;
        item.kind = Kind::integer;
        item.unsigned_integer = byte;
        out.items.push_back(item);
      }
      break;
    // Null, and a value the library marks as discarded, keep the default kind, null.
    default:
      break;
  }
  return out;
}

std::string located(const Fault& fault, std::string_view text) {
  if (!fault.offset) return fault.description;
  // Clamped so that an offset past the end of the text reports its last position.
  std::size_t index = std::min(*fault.offset, text.size());
  std::string_view before = text.substr(0, index);
  std::size_t last_break = before.rfind('\n');
  std::size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
  std::size_t line = 1;
  // Counts the line breaks before the current line, including the one that ends the previous line.
  for (std::size_t i = 0; i < line_start; ++i) line += text[i] == '\n';
  // The column counts bytes, not characters. For a scalar the offset is one past its end, so the
  // difference is the one-based column of its last byte: a 5 at offset 9 on a line starting at
  // offset 2 has its end at 10 and is reported at column 8.
  return fault.description + " at line " + std::to_string(line) + " column " +
         std::to_string(index - line_start);
}

std::string describe(const Value& value) {
  switch (value.kind) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return value.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::integer:
      return "integer `" +
             (value.negative ? std::to_string(value.signed_integer)
                             : std::to_string(value.unsigned_integer)) +
             "`";
    case Kind::floating:
      return "floating point `" + float_text(value.floating) + "`";
    case Kind::string:
      // Quoted with escapes, so a line break or quote inside the value cannot break up the refusal
      // text.
      return "string " + quoted_text(value.text);
    case Kind::array:
      return "sequence";
    case Kind::object:
      return "map";
  }
  return "null";
}

Fault invalid_type(const Value& found, std::string_view expected) {
  std::optional<std::size_t> offset;
  // A container is reported at its opening bracket, everything else just past its last byte.
  if (found.positioned) {
    bool container = found.kind == Kind::array || found.kind == Kind::object;
    offset = container ? found.begin : found.end;
  }
  return Fault{"invalid type: " + describe(found) + ", expected " + std::string(expected), offset};
}

Fault invalid_value(const Value& found, std::string_view expected) {
  return Fault{"invalid value: " + describe(found) + ", expected " + std::string(expected),
               end_offset(found)};
}

Fault invalid_length(std::size_t given, std::string_view expected, const Value& sequence) {
  return Fault{"invalid length " + std::to_string(given) + ", expected " + std::string(expected),
               end_offset(sequence)};
}

Fault missing_field(std::string_view field, const Value& object) {
  return Fault{"missing field `" + std::string(field) + "`", end_offset(object)};
}

Fault duplicate_field(std::string_view field, const Member& member) {
  std::optional<std::size_t> offset;
  // A member has no `positioned` flag of its own; its value's flag tells whether `after_key` means
  // anything.
  if (member.value.positioned) offset = member.after_key;
  return Fault{"duplicate field `" + std::string(field) + "`", offset};
}

// Uses the tag's text directly, so the tag has to be a string; read_tag refuses other kinds before
// calling this.
Fault unknown_variant(const Value& tag, std::span<const std::string_view> variants) {
  std::string description = "unknown variant `" + tag.text + "`, ";
  description += variants.empty() ? "there are no variants" : "expected " + quoted_list(variants);
  return Fault{std::move(description), end_offset(tag)};
}

Read<std::string> read_string(const Value& value) {
  if (value.kind != Kind::string) return invalid_type(value, "a string");
  return value.text;
}

Read<bool> read_bool(const Value& value) {
  if (value.kind != Kind::boolean) return invalid_type(value, "a boolean");
  return value.boolean;
}

Read<std::uint8_t> read_u8(const Value& value) { return read_unsigned<std::uint8_t>(value, "u8"); }

Read<std::uint16_t> read_u16(const Value& value) {
  return read_unsigned<std::uint16_t>(value, "u16");
}

// The limit here is the full 64-bit range, so of the integers only negative ones are refused.
Read<std::uint64_t> read_usize(const Value& value) {
  return read_unsigned<std::uint64_t>(value, "usize");
}

// Fields reach `on_field` while reading is still going on. When a fault comes back, earlier fields
// may already have been delivered, so a half-filled record has to be dropped by the caller.
std::optional<Fault> read_struct(const Value& value, const Shape& shape,
                                 const FieldSink& on_field) {
  if (value.kind == Kind::object) {
    return struct_from_members(value, shape, {}, Placement::in_document, on_field);
  }
  if (value.kind == Kind::array) {
    return struct_from_items(value, 0, shape, Placement::in_document, on_field);
  }
  return invalid_type(value, shape.expecting);
}

// Takes two passes over an object, because the tag may stand after the fields it governs: the
// first finds the variant, the second reads the fields against that variant's shape. In array form
// the tag has to be the first element, so one pass is enough.
std::optional<Fault> read_tagged(const Value& value, const Tagged& shape, std::size_t& variant,
                                 const VariantFieldSink& on_field) {
  std::optional<std::size_t> chosen;
  // Adds the variant index to each call. It refers to `chosen` and dereferences it, so it must not
  // run before the tag has been read.
  auto body_field = [&](std::size_t field, const Value& item) {
    return on_field(*chosen, field, item);
  };
  if (value.kind == Kind::object) {
    for (const Member& member : value.members) {
      if (member.key != shape.tag_key) continue;
      // A repeated tag has to be caught here, because struct_from_members skips that key without
      // checking it.
      if (chosen) return duplicate_field(shape.tag_key, member);
      std::size_t found = 0;
      if (std::optional<Fault> fault = read_tag(member.value, shape, found)) return fault;
      chosen = found;
    }
    if (!chosen) return missing_field(shape.tag_key, value);
    // Set before the fields are read, so the caller knows the variant even if its body is refused.
    // When the tag itself is missing or refused, `variant` is left as it was.
    variant = *chosen;
    return struct_from_members(value, shape.variants[*chosen].shape, shape.tag_key,
                               Placement::detached, body_field);
  }
  if (value.kind == Kind::array) {
    if (value.items.empty()) return missing_field(shape.tag_key, value);
    std::size_t found = 0;
    if (std::optional<Fault> fault = read_tag(value.items[0], shape, found)) return fault;
    chosen = found;
    variant = found;
    // Starts at element 1, behind the tag: in ["text", x] the x is field 0 of the variant.
    return struct_from_items(value, 1, shape.variants[found].shape, Placement::detached,
                             body_field);
  }
  return invalid_type(value, shape.expecting);
}

}  // namespace qpos::json
