/*
 * Runs the receipt, test page and cash drawer commands and checks the ESC/POS bytes that reach a
 * local listener or a file. Most tests save settings in the folder ScopedAppData provides, then
 * call a command that reads them back; `test_printer` can also take settings directly.
 * ScopedAppData therefore comes first, and the listener must exist before the settings, which
 * carry its port.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "printer/settings.hpp"
#include "printer_peer.hpp"
#include "test_support.hpp"

namespace qpos::printer {
namespace {

using namespace std::string_literals;
using qpos::testing::PrinterListener;
using qpos::testing::ScopedAppData;

// Reset, three line feeds and a paper cut. The `s` suffix keeps the final zero byte, which a plain
// C string would lose.
const std::string kEmptyReceipt = "\x1b\x40\x0a\x0a\x0a\x1d\x56\x42\x00"s;
// The zero byte sits in the middle, so without the `s` suffix only the first two bytes would
// remain.
const std::string kPulse = "\x1b\x70\x00\x19\xfa"s;
const char* const kNoPrinter = "No printer has been set up for this till yet.";

PrinterSettings network_printer(const PrinterListener& printer, std::uint64_t width = 48,
                                bool open_drawer_on_sale = false) {
  return {NetworkConnection{"127.0.0.1", printer.port()}, width, open_drawer_on_sale};
}

// The empty braces make a default iterator, which marks the end of the stream. A file that cannot
// be opened reads as an empty string.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(PrinterCommands, WithoutSettingsNothingPrints) {
  ScopedAppData app;
  // All three commands run while this list is built, before the first result is checked.
  for (const auto& result :
       {print_receipt({}, true), test_printer(std::nullopt), open_cash_drawer()}) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text, kNoPrinter);
  }
}

TEST(PrinterCommands, AStoreThatCannotBeReadFailsWithItsText) {
  ScopedAppData app;
  std::filesystem::create_directories(app.app_dir());
  // Creates a file of zero bytes. A store that exists but does not parse must give the parser's
  // text, not the message for a till without a printer.
  std::ofstream(app.app_dir() / "printer_settings.json") << "";
  const auto printed = print_receipt({}, false);
  ASSERT_FALSE(printed.ok());
  EXPECT_EQ(printed.error().text, "EOF while parsing a value at line 1 column 0");
}

// The pulse is expected when either flag is set, and just once when both are.
struct DrawerCase {
  bool open_drawer;
  bool open_drawer_on_sale;
  bool pulses;
};

class DrawerRule : public ::testing::TestWithParam<DrawerCase> {};

TEST_P(DrawerRule, EmptyReceiptBytes) {
  ScopedAppData app;
  PrinterListener printer;
  const DrawerCase c = GetParam();
  ASSERT_TRUE(save_printer_settings(network_printer(printer, 48, c.open_drawer_on_sale)).ok());
  const auto printed = print_receipt({}, c.open_drawer);
  ASSERT_TRUE(printed.ok()) << printed.error().text;
  // The pulse comes after the cut, as the last bytes sent.
  EXPECT_EQ(printer.received(), kEmptyReceipt + (c.pulses ? kPulse : ""));
}

INSTANTIATE_TEST_SUITE_P(Cases, DrawerRule,
                         ::testing::Values(DrawerCase{false, false, false},
                                           DrawerCase{true, false, true},
                                           DrawerCase{false, true, true},
                                           DrawerCase{true, true, true}));

TEST(PrinterCommands, PrintsTheRenderedDocumentAtTheSavedWidth) {
  ScopedAppData app;
  PrinterListener printer;
  ASSERT_TRUE(save_printer_settings(network_printer(printer, 20)).ok());
  ASSERT_TRUE(print_receipt({ColumnsNode{"Tea", "1.00"}, RuleNode{}}, false).ok());
  // The price is pushed to the right edge: 3 characters of "Tea", 13 spaces and 4 of "1.00" fill
  // the 20 columns. Each node sets its own alignment, while the reset is sent once.
  EXPECT_EQ(printer.received(), "\x1b\x40\x1b\x61\x00"s + "Tea" + std::string(13, ' ') + "1.00\n" +
                                    "\x1b\x61\x00"s + std::string(20, '-') + "\n" + "\n\n\n" +
                                    "\x1d\x56\x42\x00"s);
}

TEST(PrinterCommands, TestPageAtWidth32WithGivenSettingsNeverPulses) {
  ScopedAppData app;
  PrinterListener printer;
  // The last argument asks for the drawer on a sale, yet the expected bytes end with the cut: a
  // test page is not a sale.
  const auto printed = test_printer(network_printer(printer, 32, true));
  ASSERT_TRUE(printed.ok()) << printed.error().text;
  const std::string left = "\x1b\x61\x00"s;
  const std::string centre = "\x1b\x61\x01"s;
  const std::string rule = left + std::string(32, '-') + "\n";
  // Both column lines fill 32 characters: 19 + 11 + 2 and 16 + 8 + 8. The closing sentence wraps
  // after "set", at 31 characters, because " up." would bring it to 35.
  EXPECT_EQ(printer.received(),
            "\x1b\x40"s + centre + "\x1b\x45\x01\x1d\x21\x11"s + "Quorvanta POS\n" +
                "\x1d\x21\x00\x1b\x45\x00"s + centre + "Printer test\n" + rule + left +
                "Characters per line" + std::string(11, ' ') + "32\n" + left + "Sample item name" +
                std::string(8, ' ') + "1,234.00\n" + rule + centre +
                "If this looks right, you're set\nup.\n" + "\n\n\n" + "\x1d\x56\x42\x00"s);
  // Given settings are used, not saved.
  EXPECT_FALSE(std::filesystem::exists(app.app_dir() / "printer_settings.json"));
}

TEST(PrinterCommands, TestPageWithoutArgumentUsesSavedSettings) {
  ScopedAppData app;
  const auto path = app.config_home() / "receipts.bin";
  ASSERT_TRUE(save_printer_settings({FileConnection{path.string()}, 48, true}).ok());
  ASSERT_TRUE(test_printer(std::nullopt).ok());
  const std::string bytes = file_bytes(path);
  EXPECT_NE(bytes.find("Characters per line" + std::string(27, ' ') + "48\n"), std::string::npos);
  // Ending with the cut also shows that no pulse followed, although the saved settings ask for one
  // on a sale.
  EXPECT_TRUE(bytes.ends_with("\x0a\x0a\x0a\x1d\x56\x42\x00"s));
}

TEST(PrinterCommands, OpenCashDrawerSendsOnlyThePulse) {
  ScopedAppData app;
  PrinterListener printer;
  ASSERT_TRUE(save_printer_settings(network_printer(printer)).ok());
  ASSERT_TRUE(open_cash_drawer().ok());
  // No reset, feed or cut goes along, and the pulse is sent although `open_drawer_on_sale` is
  // false in these settings.
  EXPECT_EQ(printer.received(), kPulse);
}

TEST(PrinterCommands, UnreachablePrinterReportsTheAddress) {
  ScopedAppData app;
  qpos::testing::RefusingPort port;
  ASSERT_TRUE(save_printer_settings({NetworkConnection{"127.0.0.1", port.port()}}).ok());
  const auto printed = print_receipt({}, false);
  ASSERT_FALSE(printed.ok());
  EXPECT_EQ(printed.error().text,
            "Can't reach printer at 127.0.0.1:" + std::to_string(port.port()) +
                ": Connection refused (os error 111)");
}

TEST(PrinterCommands, ASavedWidthAbove255RefusesEveryCommand) {
  ScopedAppData app;
  const auto path = app.config_home() / "receipts.bin";
  std::filesystem::create_directories(app.app_dir());
  // Written by hand to put the largest 64-bit unsigned value in the store, so the refusal has to
  // come from reading the settings back.
  std::ofstream(app.app_dir() / "printer_settings.json")
      << R"({"connection":{"kind":"file","path":")" << path.string()
      << R"("},"width":18446744073709551615})";
  // Opening the drawer uses no width but fails too, since the settings are refused as a whole. The
  // column number is left out of the comparison because it can shift with the length of the path
  // in the file.
  for (const auto& result :
       {print_receipt({RuleNode{}}, false), test_printer(std::nullopt), open_cash_drawer()}) {
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().text.starts_with(
        "invalid value: integer `18446744073709551615`, expected a width of at most 255 "
        "characters at line 1 column "))
        << result.error().text;
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

// 255 is the largest width accepted, and the rule must come out in full at that limit.
TEST(PrinterCommands, Width255PrintsAFullRule) {
  ScopedAppData app;
  PrinterListener printer;
  ASSERT_TRUE(save_printer_settings(network_printer(printer, 255)).ok());
  ASSERT_TRUE(print_receipt({RuleNode{}}, false).ok());
  EXPECT_EQ(printer.received(),
            "\x1b\x40\x1b\x61\x00"s + std::string(255, '-') + "\n\x0a\x0a\x0a\x1d\x56\x42\x00"s);
}

}  // namespace
}  // namespace qpos::printer
