/*
 * Builds the app service from a name, a version and an identifier, and compares its JSON replies
 * with those facts, with its fixed answers, and with the refusals it gives for the listener
 * commands.
 */
#include "services/app/app_service.hpp"

#include <gtest/gtest.h>

#include "service_call.hpp"

using namespace qpos;
using namespace qpos::services;
using namespace qpos::services::app;
using qpos::testing::call_service;

TEST(AppService, AnswersTheApplicationsFacts) {
  const Service app = make_app_service({"Quorvanta POS", "0.1.18", "com.quorvanta.pos"});
  EXPECT_EQ(app.name_space, "app");
  // A null here is a successful reply that holds JSON null, not a missing reply: the loop asserts
  // the reply before it compares the value.
  const std::pair<const char*, Json> answers[] = {
      {"version", "0.1.18"},
      {"name", "Quorvanta POS"},
      {"identifier", "com.quorvanta.pos"},
      {"bundle_type", nullptr},
      {"supports_multiple_windows", false},
  };
  for (const auto& [command, expected] : answers) {
    auto reply = call_service(app, command);
    ASSERT_TRUE(reply) << command;
    EXPECT_EQ(*reply, expected) << command;
  }
  for (const char* command : {"register_listener", "remove_listener"}) {
    auto reply = call_service(app, command, Json{{"event", "back-button"}});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().text, std::string(command) +
                                      " is not supported: the application raises no events on "
                                      "this platform");
  }
}
