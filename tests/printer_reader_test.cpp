/*
 * Feeds short JSON texts to the readers of receipt nodes and printer settings, then checks the
 * values they give or the wording of their refusal. Accepted nodes and the settings are parsed to
 * a Json value and converted before they are read. Node refusals use the document parser instead,
 * so that a repeated key survives to be refused. Both refusal tables pair an input with a message
 * that is compared whole, so one changed word or quote fails a test.
 */
#include <gtest/gtest.h>

#include <string>

#include "printer/printer.hpp"

namespace qpos::printer {
namespace {

json::Read<Node> node_from(const char* text) {
  return read_node(json::from_json(Json::parse(text)));
}

json::Read<PrinterSettings> settings_from(const char* text) {
  return read_printer_settings(json::from_json(Json::parse(text)));
}

// Refusals read from document text, which (unlike a bridge value) can hold a
// key twice.
json::Read<Node> node_from_document(const char* text) {
  auto value = json::parse(text);
  // A parse error is handed on in place of a node, so a row with broken JSON fails on its message
  // and not on an empty result.
  if (!value) return value.error();
  return read_node(*value);
}

TEST(NodeReader, ReadsEachKindWithDefaults) {
  auto text = node_from(R"({"type":"text","text":"Hi"})");
  ASSERT_TRUE(text.ok()) << text.error().description;
  const auto& t = std::get<TextNode>(*text);
  EXPECT_EQ(t.text, "Hi");
  EXPECT_EQ(t.align, "");
  EXPECT_FALSE(t.bold);
  EXPECT_FALSE(t.large);

  // The tag stands behind three fields and an unknown key follows it: neither the place of `type`
  // nor the extra `x` may disturb the reading.
  auto columns = node_from(R"({"bold":true,"right":"1.00","left":"Tea","type":"columns","x":1})");
  ASSERT_TRUE(columns.ok()) << columns.error().description;
  const auto& c = std::get<ColumnsNode>(*columns);
  EXPECT_EQ(c.left, "Tea");
  EXPECT_EQ(c.right, "1.00");
  EXPECT_TRUE(c.bold);

  // A text node refuses a number as its `text`. A rule has no such field, so here the key counts
  // as unknown and its type does not matter.
  auto rule = node_from(R"({"type":"rule","text":5})");
  ASSERT_TRUE(rule.ok()) << rule.error().description;
  EXPECT_TRUE(std::holds_alternative<RuleNode>(*rule));

  auto feed = node_from(R"({"type":"feed"})");
  ASSERT_TRUE(feed.ok()) << feed.error().description;
  // A missing `lines` gives 0, which the renderer prints as one line. 255 is the highest count
  // that fits; the table below has the refusal of 256.
  EXPECT_EQ(std::get<FeedNode>(*feed).lines, 0);
  EXPECT_EQ(std::get<FeedNode>(*node_from(R"({"type":"feed","lines":255})")).lines, 255);
}

TEST(NodeReader, ReadsTheArrayForm) {
  auto text = node_from(R"(["text","Hi","center",true])");
  ASSERT_TRUE(text.ok()) << text.error().description;
  const auto& t = std::get<TextNode>(*text);
  EXPECT_EQ(t.text, "Hi");
  EXPECT_EQ(t.align, "center");
  EXPECT_TRUE(t.bold);
  EXPECT_FALSE(t.large);

  auto columns = node_from(R"(["columns","Tea","1.00"])");
  ASSERT_TRUE(columns.ok()) << columns.error().description;
  EXPECT_EQ(std::get<ColumnsNode>(*columns).right, "1.00");
}

struct Refusal {
  const char* json;
  const char* text;
};

// Empty but needed: parameters belong to a fixture, so sharing one with the settings tests would
// run each row through both readers.
class NodeRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(NodeRefusal, IsRefusedWithTheReaderText) {
  auto read = node_from_document(GetParam().json);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().description, GetParam().text);
}

// Wrong type and wrong value are told apart: 1.5 is the wrong type for `lines`, while 256 and -1
// are integers outside 0 to 255. A null is not a missing key, so `bold` does not fall back to
// false. Array lengths leave out the tag: ["columns","a"] counts as 1.
INSTANTIATE_TEST_SUITE_P(
    Nodes, NodeRefusal,
    ::testing::Values(
        Refusal{R"({"type":"text","text":"a","bold":null})",
                "invalid type: null, expected a boolean"},
        Refusal{R"({"type":"feed","lines":256})", "invalid value: integer `256`, expected u8"},
        Refusal{R"({"type":"feed","lines":-1})", "invalid value: integer `-1`, expected u8"},
        Refusal{R"({"type":"feed","lines":1.5})",
                "invalid type: floating point `1.5`, expected u8"},
        Refusal{R"({"type":"text"})", "missing field `text`"},
        Refusal{R"({"type":"text","text":5})", "invalid type: integer `5`, expected a string"},
        Refusal{R"({"type":"columns","left":"a"})", "missing field `right`"},
        Refusal{R"({"type":"text","text":"a","text":"b"})", "duplicate field `text`"},
        Refusal{R"({"type":"Text","text":"a"})",
                "unknown variant `Text`, expected one of `text`, `columns`, `rule`, `feed`"},
        Refusal{R"({"text":"a"})", "missing field `type`"},
        Refusal{R"("text")", "invalid type: string \"text\", expected internally tagged enum Node"},
        Refusal{R"(["columns","a"])",
                "invalid length 1, expected struct variant Node::Columns with 3 elements"},
        Refusal{R"(["text"])",
                "invalid length 0, expected struct variant Node::Text with 4 elements"}));

TEST(SettingsReader, ReadsObjectFormWithDefaults) {
  auto read = settings_from(R"({"connection":{"host":"10.0.0.5","kind":"network","port":9100}})");
  ASSERT_TRUE(read.ok()) << read.error().description;
  EXPECT_EQ(std::get<NetworkConnection>(read->connection).host, "10.0.0.5");
  EXPECT_EQ(std::get<NetworkConnection>(read->connection).port, 9100);
  EXPECT_EQ(read->width, 48u);
  EXPECT_FALSE(read->open_drawer_on_sale);
}

TEST(SettingsReader, ReadsArrayForms) {
  auto read = settings_from(R"([["device","/dev/usb/lp0"],32,true])");
  ASSERT_TRUE(read.ok()) << read.error().description;
  EXPECT_EQ(std::get<DeviceConnection>(read->connection).path, "/dev/usb/lp0");
  EXPECT_EQ(read->width, 32u);
  EXPECT_TRUE(read->open_drawer_on_sale);

  // One element is enough because width and drawer flag have defaults. The connection has none, so
  // the table below refuses the empty array.
  auto network = settings_from(R"([["network","printer.local",9100]])");
  ASSERT_TRUE(network.ok()) << network.error().description;
  EXPECT_EQ(std::get<NetworkConnection>(network->connection).host, "printer.local");
}

TEST(SettingsReader, TakesEveryWidthFromZeroTo255) {
  for (const std::uint64_t width : {0u, 1u, 32u, 48u, 255u}) {
    // The joined string is a temporary that lives to the end of this statement, so its c_str()
    // stays valid while the text is parsed.
    auto read = settings_from(
        (R"({"connection":{"kind":"file","path":"x"},"width":)" + std::to_string(width) + "}")
            .c_str());
    ASSERT_TRUE(read.ok()) << width << ": " << read.error().description;
    EXPECT_EQ(read->width, width);
  }
}

class SettingsRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(SettingsRefusal, IsRefusedWithTheReaderText) {
  auto read = settings_from(GetParam().json);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().description, GetParam().text);
}

// The messages show that the width is checked in two steps: -1 and 48.5 fail as unsigned integers,
// while 256 and 18446744073709551615, the largest 64-bit value, pass that step and fail on the
// limit. Narrowing to eight bits first would turn 256 into 0. The port is held to 0 to 65535 in
// one step.
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsRefusal,
    ::testing::Values(
        Refusal{R"({"connection":{"kind":"usb","path":"x"}})",
                "unknown variant `usb`, expected one of `network`, `device`, `file`"},
        Refusal{R"({"connection":{"kind":"network","host":"h","port":70000}})",
                "invalid value: integer `70000`, expected u16"},
        Refusal{R"({"connection":{"kind":"network","host":"h","port":-1}})",
                "invalid value: integer `-1`, expected u16"},
        Refusal{R"({"connection":{"kind":"file","path":"x"},"width":-1})",
                "invalid value: integer `-1`, expected usize"},
        Refusal{R"({"connection":{"kind":"file","path":"x"},"width":256})",
                "invalid value: integer `256`, expected a width of at most 255 characters"},
        Refusal{R"([["file","x"],18446744073709551615])",
                "invalid value: integer `18446744073709551615`, expected a width of at most 255 "
                "characters"},
        Refusal{R"({"connection":{"kind":"file","path":"x"},"width":48.5})",
                "invalid type: floating point `48.5`, expected usize"},
        Refusal{R"({"connection":{"kind":"file","path":"x"},"openDrawerOnSale":null})",
                "invalid type: null, expected a boolean"},
        Refusal{R"({"connection":{"kind":"network","host":"h"}})", "missing field `port`"},
        Refusal{R"({"connection":{"kind":"device","path":1}})",
                "invalid type: integer `1`, expected a string"},
        Refusal{R"({"width":48})", "missing field `connection`"},
        Refusal{R"([])", "invalid length 0, expected struct PrinterSettings with 3 elements"},
        Refusal{R"(true)", "invalid type: boolean `true`, expected struct PrinterSettings"}));

}  // namespace
}  // namespace qpos::printer
