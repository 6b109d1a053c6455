#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using qpos::Json;
using qpos::app::invoke_handler;

struct FaultCase {
  const char* command;
  const char* args;
  const char* expected;
};

class ArgumentFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ArgumentFaults, AreRefusedWithTheFixedTextBeforeTheBodyRuns) {
  const FaultCase& c = GetParam();
  auto reply = invoke_handler(c.command, Json::parse(c.args));
  ASSERT_TRUE(reply.has_value());
  ASSERT_FALSE(reply->ok());
  EXPECT_EQ(reply->error().text, c.expected);
}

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

TEST(Dispatcher, KnowsOnlyTheExactNames) {
  for (const char* name : {"nope", "Print_Receipt", "print_receipt ", "", "plugin:sql|load"}) {
    EXPECT_FALSE(invoke_handler(name, Json::object()).has_value()) << name;
  }
  for (const char* name :
       {"print_receipt", "test_printer", "open_cash_drawer", "get_printer_settings",
        "save_printer_settings", "verify_cashier_pin", "set_cashier_pin", "list_local_cashiers",
        "sync_cashier_roster", "get_or_create_device_id"}) {
    EXPECT_TRUE(invoke_handler(name, Json::object()).has_value()) << name;
  }
}

TEST(Dispatcher, IgnoresKeysACommandDoesNotRead) {
  auto reply = invoke_handler("open_cash_drawer", Json{{"settings", 5}, {"extra", "x"}});
  ASSERT_TRUE(reply.has_value());
  if (!reply->ok()) {
    EXPECT_EQ(reply->error().text.find("invalid args"), std::string::npos);
  }
}

}  // namespace
