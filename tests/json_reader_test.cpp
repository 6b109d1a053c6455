/*
 * Checks how JSON text and values are read into typed records, comparing the exact wording of
 * refusals and the line and column they name. Text goes through parse into a Value tree, which
 * scalar, struct and tagged readers turn into strings, numbers and records; a Value can also come
 * from from_json, and then refusals carry no position. Readers hand back a result or a Fault, and
 * located joins a Fault with the original text to name its place. The sample tables for
 * Connection, Settings and Node drive read_struct and read_tagged, whose callbacks receive field
 * numbers that must match the order of those tables.
 */
#include "common/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qpos::json {
namespace {

// Parses a document and answers "ok" or the located refusal.
std::string parse_outcome(std::string_view text) {
  // The fault holds an offset, not a line and column, so located must be given the same text that
  // was parsed.
  Read<Value> parsed = parse(text);
  return parsed ? "ok" : located(parsed.error(), text);
}

// The expected string is either "ok" or the full refusal, so a change in wording fails a case just
// as a change in position does.
struct SyntaxCase {
  std::string text;
  std::string expected;
};

// Columns count bytes, not characters: in "café" x the é takes two bytes, which puts the x at
// column 9. A byte that cannot be accepted is usually named by its own 1-based column, while input
// that ends early is placed at the number of bytes read, so empty text gives column 0. Only a
// newline byte starts a new line; a carriage return does not.
TEST(JsonReaderParse, SyntaxFaultsAreReportedAtFixedPlaces) {
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{}x", "trailing characters at line 1 column 3"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{} \n", "ok"},
      {" \t\r\n[1, 2] \r\n", "ok"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[,1]", "expected value at line 1 column 2"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"0e400", "ok"},
      {"1e-400", "ok"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"a\\", "EOF while parsing a string at line 1 column 3"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\u12x4\"", "invalid escape at line 1 column 7"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\ud800\\ud800\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"[\n  1,\n  x]", "expected value at line 3 column 3"},
      {"{\r\n\"a\":\n}", "expected value at line 3 column 1"},
      {"{\"a\":1}\n\n  }", "trailing characters at line 3 column 3"},
      {"\"caf\xc3\xa9\" x", "trailing characters at line 1 column 9"},
      {std::string(127, '[') + std::string(127, ']'), "ok"},
      {std::string(128, '['), "recursion limit exceeded at line 1 column 128"},
  };
  for (const SyntaxCase& c : cases) {
    // The text is streamed into the message because the loop shares one assertion, and without it
    // a failure would not say which row broke.
    EXPECT_EQ(parse_outcome(c.text), c.expected) << "text: " << c.text;
  }
}

// The document has a space at both ends, so the offsets show that a value's range leaves out the
// surrounding whitespace. The raw string literal keeps the backslashes, which means the parser,
// not the C++ compiler, decodes the escapes.
TEST(JsonReaderParse, BuildsTreeWithKindsOffsetsAndDecodedText) {
  std::string text = R"( {"a": [1, -2, 2.5, "x\u00e9\ud83d\ude00\n\/", true, null], "a": {}} )";
  Read<Value> parsed = parse(text);
  // The fatal form is needed because the next line dereferences the result, which holds no Value
  // after a refusal.
  ASSERT_TRUE(parsed);
  const Value& root = *parsed;
  EXPECT_EQ(root.kind, Kind::object);
  EXPECT_EQ(root.begin, 1u);
  // The end offset is exclusive: only the final space lies beyond it, so end equals the size minus
  // one.
  EXPECT_EQ(root.end, text.size() - 1);
  ASSERT_EQ(root.members.size(), 2u);  // duplicates kept, in order
  EXPECT_EQ(root.members[0].key, "a");
  // The key's opening quote is at offset 2 and its closing quote at 4, so after_key is 5, just
  // past the key. Duplicate-field refusals are placed there.
  EXPECT_EQ(root.members[0].after_key, 5u);
  EXPECT_EQ(root.members[1].value.kind, Kind::object);
  const Value& items = root.members[0].value;
  ASSERT_EQ(items.items.size(), 6u);
  EXPECT_EQ(items.items[0].kind, Kind::integer);
  // The sign decides which member holds an integer: unsigned_integer is read when negative is
  // false, signed_integer when it is true.
  EXPECT_FALSE(items.items[0].negative);
  EXPECT_EQ(items.items[0].unsigned_integer, 1u);
  EXPECT_TRUE(items.items[1].negative);
  EXPECT_EQ(items.items[1].signed_integer, -2);
  EXPECT_EQ(items.items[2].kind, Kind::floating);
  EXPECT_EQ(items.items[3].text, "x\xc3\xa9\xf0\x9f\x98\x80\n/");
  // The range covers the token as written, quotes and undecoded escapes included, so its length
  // differs from that of the decoded text.
  EXPECT_EQ(text.substr(items.items[3].begin, items.items[3].end - items.items[3].begin),
            R"("x\u00e9\ud83d\ude00\n\/")");
  EXPECT_EQ(items.items[4].kind, Kind::boolean);
  EXPECT_EQ(items.items[5].kind, Kind::null);
}

struct NumberCase {
  std::string text;
  std::string described;
};

// Integers stay integers from -9223372036854775808 to 18446744073709551615; one step beyond either
// end turns them into floating point. Negative zero is floating too, which keeps its sign.
// Floating values print in plain decimal with at least one decimal place, but switch to an
// exponent at 1e16 and at 1e-6, so 1e15 and 0.00001 are still written out.
TEST(JsonReaderParse, NumbersKeepTheirKindAndPrintInShortestForm) {
  const NumberCase cases[] = {
      {"0", "integer `0`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"18446744073709551616", "floating point `1.8446744073709552e19`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"-9223372036854775809", "floating point `-9.223372036854776e18`"},
      {"-0", "floating point `-0.0`"},
      {"2.0", "floating point `2.0`"},
      {"48.5", "floating point `48.5`"},
      {"1e2", "floating point `100.0`"},
      {"1e15", "floating point `1000000000000000.0`"},
      {"1e16", "floating point `1e16`"},
      {"1.5e17", "floating point `1.5e17`"},
      {"1e100", "floating point `1e100`"},
      {"0.001", "floating point `0.001`"},
      {"0.00001", "floating point `0.00001`"},
      {"0.000001", "floating point `1e-6`"},
      {"1.5e-7", "floating point `1.5e-7`"},
      {"-12.25E+1", "floating point `-122.5`"},
      {"0.1", "floating point `0.1`"},
  };
  for (const NumberCase& c : cases) {
    Read<Value> parsed = parse(c.text);
    // A row that fails to parse ends the whole test here, since describe needs a Value to work on.
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(describe(*parsed), c.described) << c.text;
  }
}

TEST(JsonReaderDescribe, NamesEveryKindOfValue) {
  EXPECT_EQ(describe(from_json(Json("a\"b\\c\n\t\x01\x7f\xc3\xa9"))),
            "string \"a\\\"b\\\\c\\n\\t\\u{1}\\u{7f}\xc3\xa9\"");
  // A combining accent is escaped although it is not a control character, because printed raw it
  // would merge with the letter before it.
  EXPECT_EQ(describe(from_json(Json("e\xcc\x81"))), "string \"e\\u{301}\"");
  EXPECT_EQ(describe(from_json(Json(true))), "boolean `true`");
  EXPECT_EQ(describe(from_json(Json(false))), "boolean `false`");
  EXPECT_EQ(describe(from_json(Json(nullptr))), "null");
  EXPECT_EQ(describe(from_json(Json::array())), "sequence");
  EXPECT_EQ(describe(from_json(Json::object())), "map");
  EXPECT_EQ(describe(from_json(Json(-1))), "integer `-1`");
  EXPECT_EQ(describe(from_json(Json(5))), "integer `5`");
  EXPECT_EQ(describe(from_json(Json(48.0))), "floating point `48.0`");
}

// The wording depends on the count: one name stands alone, two are joined by "or", three are
// listed after "one of", and an empty list says there are no variants.
TEST(JsonReaderFaults, ListsVariantsTheWayTheirNumberAsks) {
  Value tag = from_json(Json("usb"));
  const std::string_view one[] = {"network"};
  const std::string_view two[] = {"network", "device"};
  const std::string_view three[] = {"network", "device", "file"};
  EXPECT_EQ(unknown_variant(tag, one).description, "unknown variant `usb`, expected `network`");
  EXPECT_EQ(unknown_variant(tag, two).description,
            "unknown variant `usb`, expected `network` or `device`");
  EXPECT_EQ(unknown_variant(tag, three).description,
            "unknown variant `usb`, expected one of `network`, `device`, `file`");
  EXPECT_EQ(unknown_variant(tag, {}).description, "unknown variant `usb`, there are no variants");
  // The tag came from from_json and has no place in a text, so the fault has no offset either.
  EXPECT_FALSE(unknown_variant(tag, three).offset);
}

// Runs one scalar reader and answers "ok" or the refusal as a store reports it.
using ScalarReader = std::optional<Fault> (*)(const Value&);

// Readers return different types, so they cannot share one table column directly. Taking the
// reader as a template argument gives each instantiation the same plain signature, and the value
// read is dropped because only the refusal matters here.
template <class T, Read<T> (*reader)(const Value&)>
std::optional<Fault> fault_of(const Value& value) {
  Read<T> read = reader(value);
  if (read) return std::nullopt;
  return read.error();
}

// The reader is a function pointer, so one table can mix readers of different result types.
struct ScalarCase {
  ScalarReader reader;
  std::string text;
  std::string expected;
};

// A value of another kind is an invalid type, while an integer outside the range is an invalid
// value: for u8, 256 and -1 are the latter and 1.0 the former. Even 1e3 is refused as usize,
// because it was parsed as floating. Scalars are placed at their end, so "true" with its quotes
// gives column 6; arrays and objects are placed before their opening bracket, so two leading
// spaces give column 2.
TEST(JsonReaderScalars, AcceptOnlyTheirOwnKindAndRange) {
  const ScalarReader string = fault_of<std::string, read_string>;
  const ScalarReader boolean = fault_of<bool, read_bool>;
  const ScalarReader u8 = fault_of<std::uint8_t, read_u8>;
  const ScalarReader u16 = fault_of<std::uint16_t, read_u16>;
  // The usize reader fills a 64-bit integer, so 18446744073709551615 is still accepted.
  const ScalarReader usize = fault_of<std::uint64_t, read_usize>;
  const ScalarCase cases[] = {
      {string, "\"abc\"", "ok"},
      {string, "5", "invalid type: integer `5`, expected a string at line 1 column 1"},
      {string, "-1", "invalid type: integer `-1`, expected a string at line 1 column 2"},
      {string, "1.5", "invalid type: floating point `1.5`, expected a string at line 1 column 3"},
      {string, "true", "invalid type: boolean `true`, expected a string at line 1 column 4"},
      {string, "null", "invalid type: null, expected a string at line 1 column 4"},
      {string, "  [1]", "invalid type: sequence, expected a string at line 1 column 2"},
      {string, "{}", "invalid type: map, expected a string at line 1 column 0"},
      {boolean, "false", "ok"},
      {boolean, "\"true\"", "invalid type: string \"true\", expected a boolean at line 1 column 6"},
      {boolean, "0", "invalid type: integer `0`, expected a boolean at line 1 column 1"},
      {boolean, "null", "invalid type: null, expected a boolean at line 1 column 4"},
      {u8, "255", "ok"},
      {u8, "256", "invalid value: integer `256`, expected u8 at line 1 column 3"},
      {u8, "-1", "invalid value: integer `-1`, expected u8 at line 1 column 2"},
      {u8, "1.0", "invalid type: floating point `1.0`, expected u8 at line 1 column 3"},
      {u8, "\"1\"", "invalid type: string \"1\", expected u8 at line 1 column 3"},
      {u8, "[]", "invalid type: sequence, expected u8 at line 1 column 0"},
      {u16, "65535", "ok"},
      {u16, "70000", "invalid value: integer `70000`, expected u16 at line 1 column 5"},
      {u16, "-1", "invalid value: integer `-1`, expected u16 at line 1 column 2"},
      {u16, "true", "invalid type: boolean `true`, expected u16 at line 1 column 4"},
      {usize, "18446744073709551615", "ok"},
      {usize, "-1", "invalid value: integer `-1`, expected usize at line 1 column 2"},
      {usize, "48.5", "invalid type: floating point `48.5`, expected usize at line 1 column 4"},
      {usize, "1e3", "invalid type: floating point `1000.0`, expected usize at line 1 column 3"},
      {usize, "{\"a\":1}", "invalid type: map, expected usize at line 1 column 0"},
  };
  for (const ScalarCase& c : cases) {
    Read<Value> parsed = parse(c.text);
    ASSERT_TRUE(parsed) << c.text;
    std::optional<Fault> fault = c.reader(*parsed);
    EXPECT_EQ(fault ? located(*fault, c.text) : "ok", c.expected) << c.text;
    // The same value received over the bridge is refused without a position.
    Value received = from_json(Json::parse(c.text));
    // This second pass shows that located leaves the position out when the fault has none, even
    // though a text is passed to it.
    std::optional<Fault> bare = c.reader(received);
    // The expected text is cut before the position. For "ok" the search finds nothing and returns
    // npos, so substr keeps the whole string.
    std::string expected_bare = c.expected.substr(0, c.expected.find(" at line "));
    EXPECT_EQ(bare ? located(*bare, c.text) : "ok", expected_bare) << c.text;
  }
}

// A printer-settings-like record with an internally tagged connection.
struct Connection {
  // Holds the name taken from the variant table. Only the members belonging to that variant are
  // filled; the others keep their defaults, such as port 0 for a file.
  std::string kind;
  std::string host;
  std::uint16_t port = 0;
  std::string path;
};

// The initial values are the defaults for optional fields: a record with only a connection comes
// out with width 48 and the drawer closed.
struct Settings {
  Connection connection;
  std::uint64_t width = 48;
  bool open_drawer = false;
};

// Adapts a reader's result to what the field callbacks return: a fault, or nullopt to go on. The
// target is written only on success, so a refused field leaves the earlier value in place.
template <class T>
std::optional<Fault> assign(Read<T> read, T& out) {
  if (!read) return read.error();
  out = std::move(read).value();
  return std::nullopt;
}

// The position in this array is the field number passed to the callback, and also the place of the
// value in the array form after the variant name.
constexpr Field kNetworkFields[] = {{"host"}, {"port"}};
// Shared by the device and file variants, which is why one branch in read_connection can serve
// both.
constexpr Field kPathFields[] = {{"path"}};
// Order matters: read_connection tests for index 0 as network, and refusals list the names in this
// order.
const Variant kConnectionVariants[] = {
    {"network", {"struct variant Connection::Network", kNetworkFields}},
    {"device", {"struct variant Connection::Device", kPathFields}},
    {"file", {"struct variant Connection::File", kPathFields}},
};
// The first string is the key that selects the variant, and the second is the phrase used when the
// value is neither an object nor an array.
const Tagged kConnection{"kind", "internally tagged enum Connection", kConnectionVariants};
// A field marked false may be absent; connection is required, so leaving it out gives a missing
// field refusal. The array form follows the same order: connection, width, drawer.
constexpr Field kSettingsFields[] = {{"connection"}, {"width", false}, {"openDrawerOnSale", false}};
const Shape kSettings{"struct PrinterSettings", kSettingsFields};

// Lets read_tagged pick the variant and call back for its fields, then names the result from the
// index it reports. The first refusal from the tag, a field or the record's shape is returned
// instead of a partly filled Connection.
Read<Connection> read_connection(const Value& value) {
  Connection out;
  std::size_t variant = 0;
  std::optional<Fault> fault = read_tagged(
      value, kConnection, variant, [&](std::size_t kind, std::size_t field, const Value& v) {
        // Field numbers start again at 0 in each variant, so the variant has to be tested as well:
        // field 0 is host for network but path for the other two.
        if (kind == 0 && field == 0) return assign(read_string(v), out.host);
        if (kind == 0) return assign(read_u16(v), out.port);
        return assign(read_string(v), out.path);
      });
  if (fault) return *fault;
  // The index is used only after the fault check, when read_tagged has accepted a variant.
  out.kind = kConnectionVariants[variant].name;
  return out;
}

// Reads the outer record by field number; an absent optional field leaves the default in out
// untouched.
Read<Settings> read_settings(const Value& value) {
  Settings out;
  std::optional<Fault> fault =
      read_struct(value, kSettings, [&](std::size_t field, const Value& v) {
        // The nested reader's fault passes through assign to read_struct, so a refused connection
        // refuses the whole record.
        if (field == 0) return assign(read_connection(v), out.connection);
        if (field == 1) return assign(read_usize(v), out.width);
        return assign(read_bool(v), out.open_drawer);
      });
  if (fault) return *fault;
  return out;
}

// Flattens a record into one string so that accepted and refused cases can share an expected
// column, for example "network h:9100 width 32". The drawer is mentioned only when it is open.
std::string summary(const Settings& s) {
  const Connection& c = s.connection;
  std::string where = c.kind == "network" ? c.host + ":" + std::to_string(c.port) : c.path;
  return c.kind + " " + where + " width " + std::to_string(s.width) +
         (s.open_drawer ? " drawer" : "");
}

// What a store answers for a file holding `text`.
std::string settings_from_file(std::string_view text) {
  // Syntax is settled over the whole text before any field is looked at, so a stray x after a
  // valid record is refused even though the record itself would read.
  Read<Value> parsed = parse(text);
  if (!parsed) return located(parsed.error(), text);
  Read<Settings> settings = read_settings(*parsed);
  return settings ? summary(*settings) : located(settings.error(), text);
}

std::string settings_from_bridge(const Json& json) {
  // Skips parse, so the faults have no offset and no source text is needed to place them.
  Read<Settings> settings = read_settings(from_json(json));
  return settings ? summary(*settings) : located(settings.error(), "");
}

struct RecordCase {
  std::string text;
  std::string expected;
};

// The first fault in document order wins: a width of -1 is refused before its duplicate is
// noticed. An unknown tag is placed at the end of its value, a duplicate at the end of the
// repeated key, and a missing field at the end of the record.
TEST(JsonReaderRecords, DocumentsAreRefusedWithTextAndPosition) {
  // For faults in a variant body, the column depends on what follows the connection. A closing
  // bracket of the outer record is counted, which gives 57 for port 70000. In an object a
  // following comma is not, so the missing path stays at 31. In an array the comma and the space
  // after it are, which gives 43.
  const RecordCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"connection":{"kind":"device","path":"LPT1"}})", "device LPT1 width 48"},
      {R"({"openDrawerOnSale":true,"connection":{"path":"x","kind":"file","junk":[1]},"x":{}})",
       "file x width 48 drawer"},
      {R"([{"kind":"file","path":"receipt-test.txt"}, 32])", "file receipt-test.txt width 32"},
      {R"([["network","h",9100],1,false])", "network h:9100 width 1"},
      {"[]",
       "invalid length 0, expected struct PrinterSettings with 3 elements at line 1 column 2"},
      {R"("x")", "invalid type: string \"x\", expected struct PrinterSettings at line 1 column 3"},
      {R"({"connection":{"kind":"usb"}})",
       "unknown variant `usb`, expected one of `network`, `device`, `file` at line 1 column 27"},
      {R"({"connection":{"kind":"usb","kind":"file"}})",
       "unknown variant `usb`, expected one of `network`, `device`, `file` at line 1 column 27"},
      {R"({"connection":{"kind":1}})",
       "invalid type: integer `1`, expected variant identifier at line 1 column 23"},
      {R"({"connection":5})",
       "invalid type: integer `5`, expected internally tagged enum Connection at line 1 column 15"},
      {R"({"connection":{"host":"h"}})", "missing field `kind` at line 1 column 26"},
      {R"({"connection":[]})", "missing field `kind` at line 1 column 16"},
      {R"({"connection":{"kind":"network","host":"h","port":1,"kind":"file"}})",
       "duplicate field `kind` at line 1 column 58"},
      {R"({"width":48})", "missing field `connection` at line 1 column 12"},
      {R"({"width":5,"width":6})", "duplicate field `width` at line 1 column 18"},
      {R"({"width":-1,"width":6})",
       "invalid value: integer `-1`, expected usize at line 1 column 11"},
      {R"({"connection":{"kind":"file","path":"x"}} x)", "trailing characters at line 1 column 43"},
      {R"([{"kind":"file","path":"x"},1,true,4])", "trailing characters at line 1 column 36"},
      // Faults inside a variant body are placed where the enclosing record stands.
      {R"({"connection":{"kind":"network","host":"h","port":70000}})",
       "invalid value: integer `70000`, expected u16 at line 1 column 57"},
      {R"({"connection":{"kind":"device"}, "width":1})",
       "missing field `path` at line 1 column 31"},
      {R"({"connection":["device"],"width":2})",
       "invalid length 0, expected struct variant Connection::Device with 1 element at line 1 "
       "column 24"},
      {R"({"connection":["device","a","b"]})",
       "invalid length 2, expected 1 element in sequence at line 1 column 33"},
      {R"([{"kind":"network","host":"h","port":-1} , 5])",
       "invalid value: integer `-1`, expected u16 at line 1 column 43"},
      {R"([{"kind":"network","host":"h","port":-1} ])",
       "invalid value: integer `-1`, expected u16 at line 1 column 42"},
      {"{\n  \"connection\": {\n    \"kind\": \"network\",\n    \"host\": \"h\",\n"
       "    \"port\": 70000\n  },\n  \"width\": 48\n}",
       "invalid value: integer `70000`, expected u16 at line 6 column 3"},
      {"{\n  \"connection\": {\n    \"kind\": \"file\",\n    \"path\": \"p\"\n  },\n"
       "  \"width\": -1\n}",
       "invalid value: integer `-1`, expected usize at line 6 column 13"},
      {R"({"connection":{"kind":"file","path":"p"},"openDrawerOnSale":null})",
       "invalid type: null, expected a boolean at line 1 column 64"},
  };
  for (const RecordCase& c : cases) {
    EXPECT_EQ(settings_from_file(c.text), c.expected) << "text: " << c.text;
  }
}

// Reads a connection with no record around it, so body faults have nothing to take a position
// from. Tag faults keep their own: the unknown usb ends at column 13 and the repeated kind at
// column 21.
TEST(JsonReaderRecords, VariantBodyFaultsAtTheTopHaveNoPosition) {
  const RecordCase cases[] = {
      {R"({"kind":"network","host":1,"port":2})", "invalid type: integer `1`, expected a string"},
      {R"({"kind":"device","path":"a","path":"b"})", "duplicate field `path`"},
      {R"({"kind":"network","host":"h"})", "missing field `port`"},
      {R"({"kind":"usb"})",
       "unknown variant `usb`, expected one of `network`, `device`, `file` at line 1 column 13"},
      {R"({"kind":"file","kind":"file"})", "duplicate field `kind` at line 1 column 21"},
  };
  for (const RecordCase& c : cases) {
    Read<Value> parsed = parse(c.text);
    ASSERT_TRUE(parsed);
    Read<Connection> connection = read_connection(*parsed);
    // Fatal because error() on the next line is meaningful only for a refused read.
    ASSERT_FALSE(connection) << c.text;
    EXPECT_EQ(located(connection.error(), c.text), c.expected);
  }
}

struct BridgeCase {
  Json value;
  std::string expected;
};

// Surplus elements are worded differently by source: an outer array of four is "invalid length 4"
// here, but "trailing characters" when parsed from text. Surplus in a variant body reads the same
// in both.
TEST(JsonReaderRecords, BridgeValuesAreRefusedWithoutPosition) {
  const BridgeCase cases[] = {
      {Json::parse(R"({"connection":{"kind":"network","host":"h","port":9100},"width":32})"),
       "network h:9100 width 32"},
      {Json::parse(R"({"connection":{"kind":"usb"}})"),
       "unknown variant `usb`, expected one of `network`, `device`, `file`"},
      {Json::array(), "invalid length 0, expected struct PrinterSettings with 3 elements"},
      {Json::parse(R"([["file","p"],1,true,4])"),
       "invalid length 4, expected fewer elements in array"},
      {Json::parse(R"({"connection":{"kind":"network","host":"h","port":-1}})"),
       "invalid value: integer `-1`, expected u16"},
      {Json::parse(R"({"connection":{"kind":"file","path":"p"},"openDrawerOnSale":null})"),
       "invalid type: null, expected a boolean"},
      {Json::parse(R"({"connection":{"kind":"file","path":"p"},"width":48.5})"),
       "invalid type: floating point `48.5`, expected usize"},
      {Json::parse(R"({"width":1})"), "missing field `connection`"},
      {Json("x"), "invalid type: string \"x\", expected struct PrinterSettings"},
      {Json::parse(R"({"connection":["device","a","b"]})"),
       "invalid length 2, expected 1 element in sequence"},
  };
  for (const BridgeCase& c : cases) {
    EXPECT_EQ(settings_from_bridge(c.value), c.expected) << c.value.dump();
  }
}

// A variant without fields ignores every other key, and its array form takes
// nothing after the name.
constexpr Field kTextFields[] = {{"text"}, {"bold", false}};
// The rule variant has an empty field list, so the callback is not run for it and a text of 5
// beside that tag passes unread.
const Variant kNodeVariants[] = {
    {"text", {"struct variant Node::Text", kTextFields}},
    {"rule", {"struct variant Node::Rule", {}}},
};
const Tagged kNode{"type", "internally tagged enum Node", kNodeVariants};

// Returns the chosen variant's name on success and the bare description on refusal, since values
// from from_json have no position to add.
std::string node_outcome(const Json& json) {
  std::size_t variant = 0;
  std::string text;
  bool bold = false;
  std::optional<Fault> fault = read_tagged(
      from_json(json), kNode, variant, [&](std::size_t, std::size_t field, const Value& v) {
        // The variant index is left unnamed because only the text variant has fields, so the field
        // number alone decides the target.
        return field == 0 ? assign(read_string(v), text) : assign(read_bool(v), bold);
      });
  return fault ? fault->description : std::string(kNodeVariants[variant].name);
}

// Lengths count the elements after the name, so ["rule",1,2] has length 2 and ["text"] has length
// 0. The latter is refused for its required text, though the message gives the full count of 2
// fields, and ["text","a"] passes without the optional bold. Names match by case, so "Text" is
// unknown.
TEST(JsonReaderRecords, TaggedVariantsWithAndWithoutFields) {
  const BridgeCase cases[] = {
      {Json::parse(R"({"type":"rule","text":5,"bold":null})"), "rule"},
      {Json::parse(R"(["rule"])"), "rule"},
      {Json::parse(R"(["rule",1,2])"), "invalid length 2, expected 0 elements in sequence"},
      {Json::parse(R"(["text"])"),
       "invalid length 0, expected struct variant Node::Text with 2 elements"},
      {Json::parse(R"(["text","a"])"), "text"},
      {Json::parse(R"(["text","a",false,1])"), "invalid length 3, expected 2 elements in sequence"},
      {Json::parse(R"({"type":"Text"})"), "unknown variant `Text`, expected `text` or `rule`"},
      {Json::parse(R"({"text":"a"})"), "missing field `type`"},
      {Json::parse(R"([])"), "missing field `type`"},
      {Json::parse(R"({"type":"text","text":"a","bold":null})"),
       "invalid type: null, expected a boolean"},
      {Json(3), "invalid type: integer `3`, expected internally tagged enum Node"},
  };
  for (const BridgeCase& c : cases) {
    EXPECT_EQ(node_outcome(c.value), c.expected) << c.value.dump();
  }
}

}  // namespace
}  // namespace qpos::json
