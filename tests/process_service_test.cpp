/*
 * Runs the process service against a fake host whose hooks record exit codes and count restarts,
 * so the tests can ask for an exit without ending the test program. A test takes a Host from the
 * fake, builds the service on it, sends commands with call_service, then checks the reply and what
 * the hooks saw. The last test uses a Host with no hooks.
 */
#include "services/process/process_service.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "service_call.hpp"

using namespace qpos;
using namespace qpos::services;
using namespace qpos::services::process;
using qpos::testing::call_service;

namespace {

struct FakeWindowLayer {
  std::vector<int> exits;
  int restarts = 0;
  std::optional<std::string> restart_failure;

  qpos::platform::Host host() {
    // Both hooks capture this, so the layer must outlive the host and the service built from it.
    return qpos::platform::Host{[this](int code) { exits.push_back(code); },
                                [this]() -> Result<void> {
                                  ++restarts;
                                  // The count goes up before the failure is decided, so a refused
                                  // restart counts too: one success and one failure give 2.
                                  if (restart_failure) return fail(*restart_failure);
                                  return {};
                                },
                                {}};
  }
};

TEST(ProcessService, ExitPassesTheCodeDefaultingToZero) {
  FakeWindowLayer layer;
  const qpos::platform::Host host = layer.host();
  const Service process = make_process_service(host);
  EXPECT_TRUE(call_service(process, "exit", Json{{"code", 3}}));
  EXPECT_TRUE(call_service(process, "exit", Json::object()));
  auto bad = call_service(process, "exit", Json{{"code", "one"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(
      bad.error().text,
      "invalid args `code` for command `exit`: invalid type: string \"one\", expected an integer");
  // Three calls leave two entries: the one with "one" as its code was refused before the hook ran.
  EXPECT_EQ(layer.exits, (std::vector<int>{3, 0}));
  EXPECT_EQ(layer.restarts, 0);
}

TEST(ProcessService, RestartCallsTheHookAndReportsItsFailure) {
  FakeWindowLayer layer;
  const qpos::platform::Host host = layer.host();
  const Service process = make_process_service(host);
  auto ok = call_service(process, "restart");
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->is_null());
  layer.restart_failure = "could not start /opt/till: Permission denied (os error 13)";
  auto failed = call_service(process, "restart");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, *layer.restart_failure);
  EXPECT_EQ(layer.restarts, 2);
}

TEST(ProcessService, MissingHooksAndUnknownCommandsAreRefused) {
  const qpos::platform::Host none;
  const Service process = make_process_service(none);
  EXPECT_EQ(call_service(process, "restart").error().text, "restart is not available");
  EXPECT_EQ(call_service(process, "exit").error().text, "exit is not available");
  EXPECT_EQ(call_service(process, "kill").error().text, "Command plugin:process|kill not found");
}

}  // namespace
