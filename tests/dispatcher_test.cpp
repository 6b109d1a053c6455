/*
 * Checks how commands given by name are looked up, have their arguments checked and run against
 * printer and cashier stores in the test's own folder. run_own_command is the single way in: it
 * asks read_own_command for a ready reply or a piece of printer work and runs that work on the
 * spot, so tests see one kind of reply. A ScopedAppData has to exist before the first command
 * whose body runs. save_file_printer points the printer at a file, so what was printed can be read
 * back as bytes.
 */
#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "test_support.hpp"

namespace {

using qpos::Json;
using qpos::Result;
using qpos::testing::ScopedAppData;

// Reads one of the own commands and runs it to its end, the printer's work
// here on the test's thread. Answers std::nullopt when `command` names none.
std::optional<Result<Json>> run_own_command(std::string_view command, Json args) {
  // Three outcomes are told apart here: no such command, a reply that is already made, or printer
  // work still to be done.
  auto own = qpos::app::read_own_command(command, std::move(args));
  if (!own) return std::nullopt;
  if (auto* work = std::get_if<qpos::app::PrinterWork>(&*own)) return (*work)();
  return std::get<Result<Json>>(std::move(*own));
}

// Saves a printer that writes to a file in the test's folder, through the
// dispatcher, and answers that file's path.
std::filesystem::path save_file_printer(const ScopedAppData& app) {
  // Saving the settings does not create this file. Tests rely on that when they take its absence
  // to mean that nothing was printed.
  const auto path = app.config_home() / "printer.bin";
  const Json settings = {{"connection", {{"kind", "file"}, {"path", path.string()}}},
                         {"width", 48},
                         {"openDrawerOnSale", false}};
  auto saved = run_own_command("save_printer_settings", Json{{"settings", settings}});
  // EXPECT and not ASSERT, because gtest's ASSERT macros can only return from void functions. A
  // failed save is reported and the path still returned.
  EXPECT_TRUE(saved.has_value() && saved->ok());
  return path;
}

// Reads the whole file unformatted, so zero bytes and white space are kept. A file that cannot be
// opened gives an empty string.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// One faulty call: the command, its arguments as JSON text and the exact error text it must give.
struct FaultCase {
  const char* command;
  const char* args;
  const char* expected;
};

// gtest makes a new fixture object for each case, so no case sees stores left by another.
class ArgumentFaults : public ::testing::TestWithParam<FaultCase> {
 protected:
  ScopedAppData app_;  // a body that ran by mistake must not touch the user's stores
};

TEST_P(ArgumentFaults, AreRefusedWithTheFixedTextBeforeTheBodyRuns) {
  const FaultCase& c = GetParam();
  auto reply = run_own_command(c.command, Json::parse(c.args));
  // No reply at all would mean the name was not found, which is a different failure from a known
  // command refusing its arguments.
  ASSERT_TRUE(reply.has_value());
  ASSERT_FALSE(reply->ok());
  EXPECT_EQ(reply->error().text, c.expected);
}

// The cases pin which fault is reported. A missing key is named as missing, and a wrong type gives
// the type found and the type wanted. Where two arguments are wrong, as with cashierRecordName
// false and pin 1234, the text speaks of cashierRecordName alone. An explicit null for openDrawer
// is a wrong type, not a missing key.
INSTANTIATE_TEST_SUITE_P(
    Dispatcher, ArgumentFaults,
    ::testing::Values(
        FaultCase{"print_receipt", R"({"nodes": []})",
                  "invalid args `openDrawer` for command `print_receipt`: command print_receipt "
                  "missing required key openDrawer"},
        FaultCase{"print_receipt", R"({"openDrawer": true})",
                  "invalid args `nodes` for command `print_receipt`: command print_receipt "
                  "missing required key nodes"},
        FaultCase{"print_receipt", R"({"nodes": [], "openDrawer": "true"})",
                  "invalid args `openDrawer` for command `print_receipt`: invalid type: string "
                  "\"true\", expected a boolean"},
        FaultCase{"print_receipt", R"({"nodes": [], "openDrawer": 1})",
                  "invalid args `openDrawer` for command `print_receipt`: invalid type: integer "
                  "`1`, expected a boolean"},
        FaultCase{"print_receipt", R"({"nodes": [], "openDrawer": null})",
                  "invalid args `openDrawer` for command `print_receipt`: invalid type: null, "
                  "expected a boolean"},
        FaultCase{"print_receipt", R"({"nodes": {}, "openDrawer": false})",
                  "invalid args `nodes` for command `print_receipt`: invalid type: map, expected "
                  "a sequence"},
        FaultCase{"verify_cashier_pin", R"({"cashierRecordName": "c1", "pin": 1234})",
                  "invalid args `pin` for command `verify_cashier_pin`: invalid type: integer "
                  "`1234`, expected a string"},
        FaultCase{"verify_cashier_pin", R"({"cashierRecordName": false, "pin": 1234})",
                  "invalid args `cashierRecordName` for command `verify_cashier_pin`: invalid "
                  "type: boolean `false`, expected a string"},
        FaultCase{"set_cashier_pin",
                  R"({"cashierRecordName": "c", "displayName": "d", "role": "r",
                      "posRole": "Cashier", "pin": "1234"})",
                  "invalid args `posProfile` for command `set_cashier_pin`: command "
                  "set_cashier_pin missing required key posProfile"},
        FaultCase{"sync_cashier_roster", R"({"roster": "everyone"})",
                  "invalid args `roster` for command `sync_cashier_roster`: invalid type: string "
                  "\"everyone\", expected a sequence"},
        FaultCase{"sync_cashier_roster", R"({})",
                  "invalid args `roster` for command `sync_cashier_roster`: command "
                  "sync_cashier_roster missing required key roster"},
        FaultCase{"save_printer_settings", R"({})",
                  "invalid args `settings` for command `save_printer_settings`: command "
                  "save_printer_settings missing required key settings"}));

// Names match byte for byte: a capital letter, a trailing space or an empty name finds nothing.
// The second loop passes no arguments, so commands such as print_receipt answer with an argument
// fault. That still counts, as only the presence of a reply is checked.
TEST(Dispatcher, KnowsOnlyTheExactNames) {
  ScopedAppData app;  // every own command below runs its body
  for (const char* name : {"nope", "Print_Receipt", "print_receipt ", "", "plugin:sql|load"}) {
    EXPECT_FALSE(run_own_command(name, Json::object()).has_value()) << name;
  }
  for (const char* name :
       {"print_receipt", "test_printer", "open_cash_drawer", "get_printer_settings",
        "save_printer_settings", "verify_cashier_pin", "set_cashier_pin", "list_local_cashiers",
        "sync_cashier_roster", "get_or_create_device_id"}) {
    EXPECT_TRUE(run_own_command(name, Json::object()).has_value()) << name;
  }
}

TEST(Dispatcher, IgnoresKeysACommandDoesNotRead) {
  ScopedAppData app;
  const auto printer = save_file_printer(app);
  // `settings` is a key other commands read, and 5 would be no use to them. Here neither its
  // presence nor its type may matter.
  auto reply = run_own_command("open_cash_drawer", Json{{"settings", 5}, {"extra", "x"}});
  ASSERT_TRUE(reply.has_value());
  // Tells an argument fault apart from trouble with the printer if the call fails.
  if (!reply->ok()) {
    EXPECT_EQ(reply->error().text.find("invalid args"), std::string::npos);
  }
  EXPECT_TRUE(reply->ok());
  // The length is given because the third byte is zero: without it the string would end after two
  // bytes.
  EXPECT_EQ(file_bytes(printer), std::string("\x1b\x70\x00\x19\xfa", 5));  // the pulse alone
}

TEST(Dispatcher, AnArgumentFaultLeavesThePrinterAndTheStoresAlone) {
  ScopedAppData app;
  const auto printer = save_file_printer(app);
  // One call lacks a key and the other has one of the wrong type. Both carry a usable `nodes`, so
  // a receipt could have been started before the fault was found.
  for (const char* args : {R"({"nodes": []})", R"({"nodes": [], "openDrawer": "true"})"}) {
    auto reply = run_own_command("print_receipt", Json::parse(args));
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->ok()) << args;
  }
  EXPECT_FALSE(std::filesystem::exists(printer));

  // Only posProfile is missing. The PIN and the other keys are well formed, so a body that ran too
  // early would have something to store.
  auto refused = run_own_command("set_cashier_pin", Json{{"cashierRecordName", "c-1"},
                                                         {"displayName", "Ada"},
                                                         {"role", "Cashier"},
                                                         {"posRole", "Cashier"},
                                                         {"pin", "1234"}});
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(refused->ok());
  EXPECT_FALSE(std::filesystem::exists(app.app_dir() / "cashier_auth.json"));
  // With no store file the listing still succeeds and gives an empty array, not null or an error.
  auto listed = run_own_command("list_local_cashiers", Json::object());
  ASSERT_TRUE(listed.has_value() && listed->ok());
  EXPECT_EQ(listed->value(), Json::array());
}

// The parameter is the argument text. A null `settings` counts as absent here, unlike a null
// `openDrawer`, which is a fault.
class TestPrinterWithoutSettings : public ::testing::TestWithParam<const char*> {};

TEST_P(TestPrinterWithoutSettings, PrintsWithTheSavedSettings) {
  ScopedAppData app;
  const auto printer = save_file_printer(app);
  auto reply = run_own_command("test_printer", Json::parse(GetParam()));
  ASSERT_TRUE(reply.has_value());
  ASSERT_TRUE(reply->ok()) << reply->error().text;
  EXPECT_EQ(reply->value(), Json(nullptr));
  // Searches for one line within the bytes, so other output may stand around it.
  EXPECT_NE(file_bytes(printer).find("Printer test\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Dispatcher, TestPrinterWithoutSettings,
                         ::testing::Values(R"({})", R"({"settings": null})"));

TEST(Dispatcher, PrinterSettingsAreNullUntilSavedInEitherForm) {
  ScopedAppData app;
  auto none = run_own_command("get_printer_settings", Json::object());
  ASSERT_TRUE(none.has_value());
  ASSERT_TRUE(none->ok()) << none->error().text;
  // Having no settings yet is a success with null, not an error.
  EXPECT_EQ(none->value(), Json(nullptr));

  // The settings are given by position instead of by key: the connection, then the width, then
  // openDrawerOnSale. The connection itself is a pair of kind and path. Reading them back by key
  // below shows that 32 landed in `width` and true in `openDrawerOnSale`.
  auto saved =
      run_own_command("save_printer_settings",
                      Json::parse(R"({"settings": [["device", "/dev/usb/lp0"], 32, true]})"));
  ASSERT_TRUE(saved.has_value());
  ASSERT_TRUE(saved->ok()) << saved->error().text;
  EXPECT_EQ(saved->value(), Json(nullptr));
  auto read = run_own_command("get_printer_settings", Json::object());
  ASSERT_TRUE(read.has_value() && read->ok());
  EXPECT_EQ(read->value()["width"], 32);
  EXPECT_EQ(read->value()["openDrawerOnSale"], true);
}

}  // namespace
