/*
 * Checks the receipt renderer byte for byte, together with the wrapping and character counting its
 * layout rests on. Tables of nodes and texts run through one test body each; the last tests send
 * control characters through `render_receipt`. Expected strings are joined from the constants
 * below, and the test body adds the initialise code so that table rows need not. Widths count code
 * points, so a line can hold more bytes than its width.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printer/render.hpp"

namespace qpos::printer {
namespace {

using namespace std::string_literals;

const std::string kInit = "\x1b\x40"s;
// The `s` suffix keeps the zero byte: a plain literal would be read as a C string and end after
// two bytes.
const std::string kLeft = "\x1b\x61\x00"s;
const std::string kCentre = "\x1b\x61\x01"s;
const std::string kRight = "\x1b\x61\x02"s;

struct RenderCase {
  const char* name;
  std::vector<Node> nodes;
  std::uint64_t width;
  std::string expected;  // after the initialise code
};

class RenderTest : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderTest, RendersExactBytes) {
  const RenderCase& c = GetParam();
  EXPECT_EQ(render_receipt(c.nodes, c.width), kInit + c.expected);
}

std::string spaces(std::size_t n) { return std::string(n, ' '); }

// At least one space parts the columns. With "1,234.00" at 32, the left side has 32 - 8 - 1 = 23:
// "If this looks right," takes 20 and the next word would make 27, so it wraps; the last line is
// 14 + 10 + 8. An overlong amount leaves no room, so left words stand alone and the last line runs
// over. Large text counts double: 48 holds 24, and 1 holds 0, still one word a line. Bold and
// large are switched off in reverse order.
INSTANTIATE_TEST_SUITE_P(
    Nodes, RenderTest,
    ::testing::Values(
        RenderCase{"Empty", {}, 48, ""},
        RenderCase{"CentredText", {TextNode{"Hi", "center"}}, 48, kCentre + "Hi\n"},
        RenderCase{"RightText", {TextNode{"Hi", "right"}}, 48, kRight + "Hi\n"},
        RenderCase{"BoldLargeCentred",
                   {TextNode{"Big", "center", true, true}},
                   48,
                   kCentre + "\x1b\x45\x01\x1d\x21\x11"s + "Big\n" + "\x1d\x21\x00\x1b\x45\x00"s},
        RenderCase{"AlignCenterCapitalIsLeft", {TextNode{"a", "Center"}}, 48, kLeft + "a\n"},
        RenderCase{"AlignLeftIsLeft", {TextNode{"a", "left"}}, 48, kLeft + "a\n"},
        RenderCase{"AlignEmptyIsLeft", {TextNode{"a", ""}}, 48, kLeft + "a\n"},
        RenderCase{"EmptyText", {TextNode{""}}, 48, kLeft + "\n"},
        RenderCase{"AccentedWordAsUtf8", {TextNode{"caf\u00e9"}}, 4, kLeft + "caf\xc3\xa9\n"},
        RenderCase{"FittingTextKeepsLineBreak", {TextNode{"a\nb"}}, 48, kLeft + "a\nb\n"},
        RenderCase{"LargeWrapsAtHalfWidth",
                   {TextNode{"aaaaaaaaaa bbbbbbbbbb cccc", "", false, true}},
                   48,
                   kLeft + "\x1d\x21\x11"s + "aaaaaaaaaa bbbbbbbbbb\ncccc\n" + "\x1d\x21\x00"s},
        RenderCase{"LargeAtWidthOneWrapsEveryWord",
                   {TextNode{"a b", "", false, true}},
                   1,
                   kLeft + "\x1d\x21\x11"s + "a\nb\n" + "\x1d\x21\x00"s},
        RenderCase{"FeedZeroIsOneLine", {FeedNode{0}}, 48, "\n"},
        RenderCase{"FeedThree", {FeedNode{3}}, 48, "\n\n\n"},
        RenderCase{
            "FeedKeepsAlignment", {TextNode{"a", "center"}, FeedNode{1}}, 48, kCentre + "a\n\n"},
        RenderCase{"Rule32", {RuleNode{}}, 32, kLeft + std::string(32, '-') + "\n"},
        RenderCase{"Rule0", {RuleNode{}}, 0, kLeft + "\n"},
        RenderCase{"ColumnsSubtotal",
                   {ColumnsNode{"Subtotal", "1,234.00"}},
                   48,
                   kLeft + "Subtotal" + spaces(32) + "1,234.00\n"},
        RenderCase{"ColumnsSampleItem",
                   {ColumnsNode{"Sample item name", "1,234.00"}},
                   32,
                   kLeft + "Sample item name" + spaces(8) + "1,234.00\n"},
        RenderCase{"ColumnsWrappedLeft",
                   {ColumnsNode{"If this looks right, you're set up.", "1,234.00"}},
                   32,
                   kLeft + "If this looks right,\nyou're set up." + spaces(10) + "1,234.00\n"},
        RenderCase{"ColumnsEmptyRight",
                   {ColumnsNode{"Total", ""}},
                   10,
                   kLeft + "Total" + spaces(5) + "\n"},
        RenderCase{"ColumnsEmptyRightFullLeft",
                   {ColumnsNode{"abcdefghij", ""}},
                   10,
                   kLeft + "abcdefghij" + " \n"},
        RenderCase{"ColumnsOverlongRight",
                   {ColumnsNode{"one two", "0123456789AB"}},
                   10,
                   kLeft + "one\ntwo 0123456789AB\n"},
        RenderCase{"ColumnsBold",
                   {ColumnsNode{"A", "B", true}},
                   4,
                   kLeft + "\x1b\x45\x01" + "A  B\n" + "\x1b\x45\x00"s},
        // A left side of white space alone still carries the amount.
        RenderCase{"ColumnsBlankLeftKeepsRight",
                   {ColumnsNode{"          ", "9.99"}},
                   10,
                   kLeft + spaces(6) + "9.99\n"},
        RenderCase{"ColumnsCountCodePoints",
                   {ColumnsNode{"caf\u00e9", "\u20ac1"}},
                   8,
                   kLeft + "caf\u00e9" + spaces(2) + "\u20ac1\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct WrapCase {
  const char* name;
  std::string text;
  std::uint64_t width;
  std::vector<std::string> expected;
};

class WrapTest : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapTest, Wraps) {
  const WrapCase& c = GetParam();
  EXPECT_EQ(wrap_text(c.text, c.width), c.expected);
}

// Fitting is tested first: "  a  b " has 7 characters at width 7 and comes back untouched, and the
// empty text gives one empty line. Only a longer text is split into words, so runs of white space
// shrink to one space, and six spaces at width 3 give no line. "aa bb" fills 5 exactly, so "cc"
// starts the next line.
INSTANTIATE_TEST_SUITE_P(
    Texts, WrapTest,
    ::testing::Values(
        WrapCase{"EmptyGivesOneEmptyLine", "", 5, {""}},
        WrapCase{"FittingKeptVerbatim", "  a  b ", 7, {"  a  b "}},
        WrapCase{"LongWordStandsAlone", "Characters per line", 5, {"Characters", "per", "line"}},
        WrapCase{"GreedyFill", "aa bb cc dd", 5, {"aa bb", "cc dd"}},
        WrapCase{"WidthZeroWordPerLine", "a b", 0, {"a", "b"}},
        WrapCase{"WhiteSpaceOnlyGivesNothing", "      ", 3, {}},
        WrapCase{"RepeatedWhiteSpaceCollapses", "a \t\n b   c", 3, {"a b", "c"}},
        WrapCase{"UnicodeWhiteSpaceSeparates", "a\u00a0b\u3000c\u2028d", 3, {"a b", "c d"}},
        WrapCase{"ZeroWidthSpaceIsNotWhiteSpace", "a\u200bb c", 3, {"a\u200bb", "c"}},
        WrapCase{"CountsCodePointsNotBytes",
                 "\u00e9\u00e9\u00e9 \u00e9\u00e9",
                 6,
                 {"\u00e9\u00e9\u00e9 \u00e9\u00e9"}},
        WrapCase{"WideCharactersCountOne", "\u4e2d\u6587 \u5b57", 4, {"\u4e2d\u6587 \u5b57"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CharCount, CountsCodePoints) {
  EXPECT_EQ(char_count("caf\u00e9"), 4u);
  EXPECT_EQ(std::string("caf\u00e9").size(), 5u);
  EXPECT_EQ(char_count("e\u0301"), 2u);  // a combining mark counts on its own
}

// Every C0 control but LF, DEL and every C1 control, each between two letters.
std::string letters_around_every_control() {
  // The 32 C0 characters, DEL and the 32 C1 characters make 65, each followed by a letter; with
  // this first one the text holds 66 letters.
  std::string text = "a";
  const auto add = [&](std::string control) { text += control + "a"; };
  // The range takes in LF too. Each string is built from a count and a character, since as a C
  // string the zero byte would be empty.
  for (char c = 0x00; c < 0x20; ++c) add(std::string(1, c));
  add("\x7f");
  // In UTF-8, U+0080 to U+009F are the byte 0xC2 followed by 0x80 to 0x9F, so both bytes have to
  // go together.
  for (unsigned c = 0x80; c <= 0x9F; ++c) add({'\xc2', static_cast<char>(c)});
  return text;
}

TEST(PrinterControls, NoControlCharacterOfATextReachesThePrinter) {
  const std::string text = letters_around_every_control();
  // LF (the eleventh control) is kept.
  const std::string stripped = std::string(11, 'a') + "\n" + std::string(55, 'a');
  EXPECT_EQ(render_receipt(std::vector<Node>{TextNode{text}}, 255),
            kInit + kLeft + stripped + "\n");
  // The stripped text has 11 + 1 + 55 = 67 characters, LF included, and 67 + 121 + 67 = 255:
  // removed characters take no part in the padding.
  EXPECT_EQ(render_receipt(std::vector<Node>{ColumnsNode{text, text}}, 255),
            kInit + kLeft + stripped + std::string(121, ' ') + stripped + "\n");
}

// A text is read eight bytes at a time: a control or a letter beyond ASCII is
// met in every place of a word and of the bytes after the last whole word.
TEST(PrinterControls, EveryPlaceOfALongTextIsRead) {
  // Nineteen bytes are two whole words and three bytes over. With `at` 7, the two bytes of the
  // accented letter fall into different words.
  const std::string plain(19, 'x');
  for (std::size_t at = 0; at <= plain.size(); ++at) {
    const auto with = [&](const std::string& inserted) {
      return plain.substr(0, at) + inserted + plain.substr(at);
    };
    SCOPED_TRACE(at);
    EXPECT_EQ(render_receipt(std::vector<Node>{TextNode{with("\x1b")}}, 48),
              kInit + kLeft + plain + "\n");
    EXPECT_EQ(render_receipt(std::vector<Node>{TextNode{with("\x7f")}}, 48),
              kInit + kLeft + plain + "\n");
    // A letter of two bytes counts one: the text of 20 and the amount leave
    // two spaces of the 23 between them.
    EXPECT_EQ(render_receipt(std::vector<Node>{ColumnsNode{with("\u00e9"), "1"}}, 23),
              kInit + kLeft + with("\u00e9") + "  1\n");
    // "~" is 0x7E, one below DEL, and has to stay.
    EXPECT_EQ(render_receipt(std::vector<Node>{ColumnsNode{with("~"), "1"}}, 23),
              kInit + kLeft + with("~") + "  1\n");
  }
}

// Only control characters go; the printable rest of a command stays, as the "p" after "Milk" does.
// The tab is dropped too, where `wrap_text` would part words at it, so "noir" joins the word
// before. Counted before removal, the bread line would need 9 + 5 characters and not fit.
TEST(PrinterControls, CommandsInsideNamesAreDroppedBeforeLayout) {
  // A cut (GS V B 0), a drawer pulse (ESC p 0 25 250 as text) and a CSI.
  const std::vector<Node> nodes{
      TextNode{"Milk\x1bp\x00\x19 1L"s, "center"},
      ColumnsNode{"Bread\x1d\x56\x42\x00"s, "1.00\u009b"},
      TextNode{"caf\u00e9\u0085\tnoir\r"},
  };
  // Widths count the text as printed: "BreadVB" and "1.00" at 12 leave a
  // padding of one.
  EXPECT_EQ(render_receipt(nodes, 12),
            kInit + kCentre + "Milkp 1L\n" + kLeft + "BreadVB 1.00\n" + kLeft + "caf\u00e9noir\n");
}

}  // namespace
}  // namespace qpos::printer
