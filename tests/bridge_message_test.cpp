/*
 * Checks how request text becomes an id, a command and args, and how a reply is written back as
 * JSON text. The id is held as raw JSON text from reading to reply, so the sender gets back what
 * it sent. A refused request still carries a fault kind and whatever id was read before the fault.
 * The nesting tests use the two builders below, and the tests share no state.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "bridge/message.hpp"

namespace qpos::bridge {
namespace {

std::string nested(std::size_t levels, const std::string& inside = "") {
  // Opens and closes the same number of arrays around the inner text: nested(2, "1") gives [[1]],
  // and nested(2) gives [[]].
  return std::string(levels, '[') + inside + std::string(levels, ']');
}

// A request nesting `levels` deep in all: its own object, "args", and arrays.
std::string request_with_args_depth(std::size_t levels) {
  // The request object and "args" take two levels, so 128 levels means 126 arrays. A count below 2
  // would wrap round, as std::size_t is unsigned.
  return R"({"id":1,"cmd":"c","args":{"x":)" + nested(levels - 2) + "}}";
}

TEST(BridgeRequest, ReadsIdCommandAndArgs) {
  auto request = read_bridge_request(R"({"id":"a","cmd":"plugin:sql|load","args":{"db":"x"}})");
  ASSERT_TRUE(request.ok());
  // The id is JSON text, so a string id keeps its quotes; the command is the decoded string.
  EXPECT_EQ(request->id_text, R"("a")");
  EXPECT_EQ(request->command, "plugin:sql|load");
  EXPECT_EQ(request->args, Json::parse(R"({"db":"x"})"));

  auto bare = read_bridge_request(R"({"cmd":"nope"})");
  ASSERT_TRUE(bare.ok());
  // A missing id reads as the text null and missing args as an empty object, so callers need no
  // separate case for either.
  EXPECT_EQ(bare->id_text, "null");
  EXPECT_EQ(bare->args, Json::object());
}

TEST(BridgeRequest, RefusesWhatIsNotARequestAndKeepsTheIdWhenThereIsOne) {
  struct Case {
    const char* text;
    const char* id_text;
  };
  // Valid JSON is not enough: an array, a request without "cmd" and a numeric "cmd" are refused
  // too. The ids 3 and 4 survive because the object around them could be read.
  const Case cases[] = {
      {"not json", "null"},         {"[1,2]", "null"},
      {R"({"id":3})", "3"},         {R"({"id":4,"cmd":5})", "4"},
      {R"({"cmd":"a"} x)", "null"}, {"", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto request = read_bridge_request(c.text);
    ASSERT_FALSE(request.ok());
    EXPECT_EQ(request.error().fault, RequestFault::malformed);
    EXPECT_EQ(request.error().id_text, c.id_text);
  }
}

TEST(BridgeRequest, TakesNestingUpToTheLimitAndRefusesDeeperWherever) {
  EXPECT_TRUE(read_bridge_request(request_with_args_depth(kRequestDepthLimit)).ok());

  // So far past the limit that a reader recursing once per level would risk running out of stack
  // before it could refuse.
  const std::string deep = nested(100000);
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += R"({"a":)";
  objects += "1" + std::string(100000, '}');
  // The id goes back when it was read before the part that is too deep.
  struct Case {
    std::string text;
    const char* id_text;
  };
  // The depth limit holds in args, in a key the request does not use and inside the id itself. An
  // id that comes after the deep part, or is itself too deep, goes back as null.
  const Case refused[] = {
      {request_with_args_depth(kRequestDepthLimit + 1), "1"},
      {R"({"id":"a","cmd":"c","args":{"x":)" + deep + "}}", R"("a")"},
      {R"({"cmd":"c","unused":)" + deep + R"(,"id":1})", "null"},
      {R"({"id":)" + deep + R"(,"cmd":"c"})", "null"},
      {R"({"id":[1,)" + deep + R"(],"cmd":"c"})", "null"},
      {R"({"id":1.50,"cmd":"c","args":)" + objects + "}", "1.50"},
      {deep, "null"},
  };
  for (const Case& c : refused) {
    // Some of these texts run to hundreds of thousands of characters, so the trace shows just the
    // start.
    SCOPED_TRACE(c.text.substr(0, 40));
    auto request = read_bridge_request(c.text);
    ASSERT_FALSE(request.ok());
    EXPECT_EQ(request.error().fault, RequestFault::too_deep);
    EXPECT_EQ(request.error().id_text, c.id_text);
  }
  EXPECT_EQ(too_deep_text(), "invalid request: nested deeper than 128 levels");
}

TEST(BridgeRequest, EchoesANumericIdExactlyAsSent) {
  struct Case {
    const char* id;
    const char* echoed;
  };
  // Converting these numbers to a double and back would lose digits or change their spelling. Raw
  // echo covers an id that is itself a number: inside an array id, 2.50 is written anew as 2.5.
  const Case cases[] = {
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"-1.0e+300", "-1.0e+300"},
      {"0.1000000000000000000001", "0.1000000000000000000001"},
      {"1.5", "1.5"},
      {"-7", "-7"},
      {"18446744073709551615", "18446744073709551615"},
      {"[1,{\"a\":2.50}]", "[1,{\"a\":2.5}]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto request = read_bridge_request(std::string(R"({"id":)") + c.id + R"(,"cmd":"c"})");
    ASSERT_TRUE(request.ok());
    EXPECT_EQ(request->id_text, c.echoed);
  }
  // A repeated id: the last one counts, as for any repeated key.
  auto repeated = read_bridge_request(R"({"id":1.0e2,"cmd":"c","id":2})");
  // The raw text 1.0e2 kept for the first id has to give way when the second id is read.
  ASSERT_TRUE(repeated.ok());
  EXPECT_EQ(repeated->id_text, "2");
  // Only the request's own id is echoed raw, not an "id" deeper down.
  auto inner = read_bridge_request(R"({"id":1,"cmd":"c","args":{"id":1.0e2}})");
  ASSERT_TRUE(inner.ok());
  // A reader that noted raw numbers under any "id" key, whatever the depth, would answer 1.0e2
  // here.
  EXPECT_EQ(inner->id_text, "1");
}

TEST(BridgeRequest, ObjectsKeepKeyOrderAndARepeatedKeyTakesTheLastValueInItsFirstPlace) {
  // Small objects and ones past the size where keys are indexed behave alike.
  for (int keys : {3, 40, 5000}) {
    SCOPED_TRACE(keys);
    std::string args;
    // Keys run downwards, so three keys give k2, k1, k0 and then k0 again. Sorting by name would
    // put k0 first and show up below.
    for (int i = keys - 1; i >= 0; --i)
      args += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    args += R"("k0":"again")";
    auto request = read_bridge_request(R"({"id":1,"cmd":"c","args":{)" + args + "}}");
    ASSERT_TRUE(request.ok());
    const Json& read = request->args;
    // The repeated k0 adds no entry: three keys written as four members still give a size of 3.
    ASSERT_EQ(read.size(), static_cast<std::size_t>(keys));
    EXPECT_EQ(read.begin().key(), "k" + std::to_string(keys - 1));
    EXPECT_EQ(std::prev(read.end()).key(), "k0");
    EXPECT_EQ(read["k0"], "again");
    EXPECT_EQ(read["k1"], 1);
  }
}

TEST(BridgeRequest, BuildsTheSameValueAsTheLibraryReader) {
  const char* texts[] = {
      R"({"cmd":"c","args":{"a":[1,-2,3.5,"x\u00e9",true,false,null,{}],"b":{"c":{"d":[[]]}}}})",
      R"({"cmd":"c","args":{"queries":["INSERT"],"statements":[[0,[1,"a"]],[0,null]]},"z":1})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    Json expected = Json::parse(text);
    auto request = read_bridge_request(text);
    ASSERT_TRUE(request.ok());
    EXPECT_EQ(request->args, expected["args"]);
    // Equal dumps also hold key order and number spelling to what the library writes.
    EXPECT_EQ(request->args.dump(), expected["args"].dump());
  }
}

// Calls without arguments, as the page writes them, are read by a shorter
// road than the general reader; both must read every text alike, including
// the texts that only nearly have that form.
TEST(BridgeRequest, CallsWithoutArgumentsReadAsTheGeneralReaderReadsThem) {
  // The texts are std::string so that the NUL byte ending the last one counts as part of the
  // input; a plain C string would stop before it. In the raw literals a backslash reaches the
  // reader as a JSON escape, while the "tab" text holds a real tab character.
  const std::string texts[] = {
      R"({"cmd":"get_printer_settings","args":{}})",
      R"({"cmd":"plugin:app|version","args":{}})",
      R"({"cmd":"","args":{}})",
      R"({"cmd":" ~!#$%&'()*+,-./:;<=>?@[]^_`{|}","args":{}})",
      R"({"cmd":"a"b","args":{}})",
      R"({"cmd":"a\b","args":{}})",
      R"({"cmd":"aA","args":{}})",
      "{\"cmd\":\"caf\xC3\xA9\",\"args\":{}}",
      "{\"cmd\":\"bad\xFF\",\"args\":{}}",
      "{\"cmd\":\"tab\there\",\"args\":{}}",
      R"({"cmd":"a","args":{},"cmd":"b","args":{}})",
      R"({"cmd":"a","args":{}}{"cmd":"b","args":{}})",
      R"({"cmd":"x","args":{}} )",
      R"( {"cmd":"x","args":{}})",
      R"({"cmd":"x","args":{ }})",
      R"({"cmd":"x","args":{"a":1}})",
      R"({"cmd":"x","args":[]})",
      R"({"cmd":"x","args":{}})" + std::string("}"),
      R"({"cmd":"x","args":{})",
      R"({"cmd":","args":{}})",
      R"({"cmd":"","args":{}})" + std::string(1, '\0'),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    auto fast = read_bridge_request(text);
    auto full = read_bridge_request_in_full(text);
    // The test does not say which texts are valid, just that both readers agree on it.
    ASSERT_EQ(fast.ok(), full.ok());
    if (!full.ok()) {
      EXPECT_EQ(fast.error().fault, full.error().fault);
      EXPECT_EQ(fast.error().id_text, full.error().id_text);
      continue;
    }
    EXPECT_EQ(fast->command, full->command);
    EXPECT_EQ(fast->args.dump(), full->args.dump());
    EXPECT_EQ(fast->id_text, full->id_text);
  }
}

TEST(BridgeReply, CarriesTheIdTextAsGivenAndTheValueOrError) {
  EXPECT_EQ(encode_bridge_reply(Json(nullptr)), R"({"ok":null})");
  // The id text goes in unquoted, so "7" becomes the number 7. Without an id text the key is left
  // out, which differs from passing "null".
  EXPECT_EQ(encode_bridge_reply(Json(nullptr), "7"), R"({"id":7,"ok":null})");
  EXPECT_EQ(encode_bridge_reply(Json{{"a", 1}}, "123456789012345678901234567890"),
            R"({"id":123456789012345678901234567890,"ok":{"a":1}})");
  EXPECT_EQ(encode_bridge_reply(fail("no \"way\""), "null"), R"({"id":null,"error":"no \"way\""})");
  EXPECT_EQ(encode_bridge_reply(Json(true)), R"({"ok":true})");
  // A lone 0xFF byte is not UTF-8. It is written as U+FFFD, the bytes EF BF BD, so the reply stays
  // valid text.
  EXPECT_EQ(encode_bridge_reply(Json(std::string("\xff"))), "{\"ok\":\"\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace qpos::bridge
