/*
 * Checks how the keys service turns a window's key runs into JSON answers and passes on a request
 * to stop. FakeWindow supplies the host callbacks, and call_service sends commands by name to a
 * service built on that host. A host with no callbacks set shows the refusals.
 */
#include "services/keys/keys_service.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "service_call.hpp"

using namespace qpos;
using namespace qpos::services;
using qpos::testing::call_service;

namespace {

// A window that answers each call for a run at once with the next run it
// was given.
struct FakeWindow {
  std::vector<std::optional<platform::KeyRun>> runs;
  int stops = 0;

  // Both callbacks point back at this object, so it must outlive their use and stay where it is.
  platform::Host host() {
    platform::Host host;
    // The run is removed only after done has received it. Each call needs a run left in the list,
    // as front() on an empty vector is undefined.
    host.next_key_run = [this](platform::KeyRunDone done) {
      done(runs.front());
      runs.erase(runs.begin());
    };
    host.stop_key_runs = [this] { ++stops; };
    return host;
  }
};

TEST(KeysService, AnswersEachRunAsThePageReadsIt) {
  FakeWindow window;
  // The numbers after a key are its gap, then its lag. Without a lead the time 0 is answered as
  // null, not as 0.
  window.runs = {
      platform::KeyRun{"8", 4000, {{"9", 2, 1}, {"Enter", 3, 0}}},
      platform::KeyRun{std::nullopt, 0, {{"a", 12, 0}}},
      std::nullopt,
  };
  const platform::Host host = window.host();
  const Service keys = keys::make_keys_service(host);
  struct Case {
    const char* what;
    Json answer;
  };
  const Case cases[] = {
      {"a run after its first key",
       Json::parse(R"({"lead":"8","leadTime":4000,"keys":[{"key":"9","gap":2,"lag":1},
                                          {"key":"Enter","gap":3,"lag":0}]})")},
      {"a run following on from the last",
       Json::parse(R"({"lead":null,"leadTime":null,"keys":[{"key":"a","gap":12,"lag":0}]})")},
      {"no run: the page went", Json(nullptr)},
  };
  // The cases share one window that uses up its runs in turn, so they must stay in the same order
  // as the runs above.
  for (const Case& c : cases) {
    auto answer = call_service(keys, "next_run");
    ASSERT_TRUE(answer) << c.what;
    EXPECT_EQ(*answer, c.answer) << c.what;
  }
}

TEST(KeysService, StopAsksTheWindow) {
  FakeWindow window;
  const platform::Host host = window.host();
  const Service keys = keys::make_keys_service(host);
  auto stopped = call_service(keys, "stop");
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(stopped->is_null());
  EXPECT_EQ(window.stops, 1);
}

TEST(KeysService, WithoutAWindowEveryCallIsRefused) {
  const platform::Host host;
  const Service keys = keys::make_keys_service(host);
  for (const char* command : {"next_run", "stop"}) {
    auto refused = call_service(keys, command);
    ASSERT_FALSE(refused) << command;
    EXPECT_EQ(refused.error().text, "Holding a scanner's keys needs the till's window");
  }
  // A command the service does not know is refused too; only the failure is checked, not its text.
  auto unknown = call_service(keys, "listen");
  ASSERT_FALSE(unknown);
}

}  // namespace
