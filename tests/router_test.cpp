/*
 * Checks how the router picks who answers a command. Bare names go to the dispatcher, while names
 * that start with plugin: must pass the grant test before a registered service gets them. Recorder
 * stands in for those services: it keeps what arrives and answers at once, so a test can compare
 * the reply with what got through. The printer test needs answers that come late, so it collects
 * them in AnswerLog, under a lock. The last test looks at the list of real services.
 */
#include "app/router.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/services.hpp"
#include "printer_peer.hpp"
#include "test_support.hpp"

namespace {

using qpos::Json;
using qpos::Result;
using qpos::app::AppContext;
using qpos::app::Router;
using qpos::bridge::Caller;
using qpos::services::Call;
using qpos::services::Reply;
using qpos::services::Service;
using qpos::testing::ScopedAppData;
using qpos::testing::UnansweringPort;

const AppContext& context() {
  // Built on the first call and then shared by the tests; being static, it outlives the routers
  // that are given it.
  static const AppContext made = qpos::app::build_app_context({}, "0.1.18");
  return made;
}

// Services that answer at once and keep what reached them.
struct Recorder {
  // The services made from one Recorder all append here, so an empty list means that none of them
  // was reached. Their handlers capture this, so the Recorder must outlive the router.
  std::vector<Call> calls;

  Service service(std::string name_space) {
    return Service{std::move(name_space), [this](Call call, Reply reply) {
                     calls.push_back(call);
                     reply(Json("answered"));
                   }};
  }
};

// Works only for commands answered before router.call returns, because the reply writes into a
// local variable by reference. Without an answer the test is marked as failed and an error result
// is handed back.
Result<Json> call(const Router& router, std::string_view command, Json args = Json::object()) {
  std::optional<Result<Json>> answered;
  router.call(command, std::move(args), Caller{},
              [&answered](Result<Json> result) { answered = std::move(result); });
  EXPECT_TRUE(answered.has_value()) << command;
  return answered ? std::move(*answered) : qpos::fail("no answer");
}

TEST(Router, SendsBareNamesToTheDispatcher) {
  ScopedAppData app;
  Recorder recorder;
  const Router router(context(), {recorder.service("sql")});

  auto listed = call(router, "list_local_cashiers");
  ASSERT_TRUE(listed.ok()) << listed.error().text;
  EXPECT_EQ(listed.value(), Json::array());
  // The second name shows that case counts. The third shows that without the plugin: prefix a name
  // stays with the dispatcher, even though an sql service is registered.
  for (const char* name : {"nope", "List_local_cashiers", "sql|select"}) {
    auto unknown = call(router, name);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().text, std::string("Command ") + name + " not found");
  }
  EXPECT_TRUE(recorder.calls.empty());
}

struct ServiceCase {
  const char* command;
  // Holds the end of the error text, after the command's name: for plugin:menu|new the whole
  // message is "Command plugin:menu|new is not available in this shell".
  const char* refusal;  // none when the service gets the call
};

// GoogleTest finds this by its name and argument type, and prints the command instead of the raw
// bytes of the struct.
void PrintTo(const ServiceCase& c, std::ostream* out) { *out << c.command; }

class ServiceCommands : public ::testing::TestWithParam<ServiceCase> {};

TEST_P(ServiceCommands, PassTheGrantTestBeforeTheyReachTheirService) {
  const ServiceCase& c = GetParam();
  Recorder recorder;
  const Router router(
      context(), {recorder.service("sql"), recorder.service("vault"), recorder.service("opener")});
  auto reply = call(router, c.command, Json{{"key", "value"}});
  if (c.refusal) {
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().text, std::string("Command ") + c.command + c.refusal);
    EXPECT_TRUE(recorder.calls.empty());
    return;
  }
  ASSERT_TRUE(reply.ok()) << reply.error().text;
  EXPECT_EQ(reply.value(), Json("answered"));
  ASSERT_EQ(recorder.calls.size(), 1u);
  const std::string_view full = c.command;
  // The service sees only what follows the bar: plugin:sql|select reaches it as select.
  EXPECT_EQ(recorder.calls.front().command, full.substr(full.find('|') + 1));
  EXPECT_EQ(recorder.calls.front().args, (Json{{"key", "value"}}));
}

// No service is registered here for fs, yet its refusal is the ACL one, so the grant is tested
// before a missing service is reported.
INSTANTIATE_TEST_SUITE_P(
    Router, ServiceCommands,
    ::testing::Values(ServiceCase{"plugin:sql|select", nullptr},
                      ServiceCase{"plugin:vault|save_store_record", nullptr},
                      ServiceCase{"plugin:opener|open_url", nullptr},
                      ServiceCase{"plugin:vault|destroy", " not allowed by ACL"},
                      ServiceCase{"plugin:vault|remove_secret", " not allowed by ACL"},
                      ServiceCase{"plugin:vault|remove_store_record", " not allowed by ACL"},
                      ServiceCase{"plugin:fs|read_file", " not allowed by ACL"},
                      ServiceCase{"plugin:print_receipt", " not allowed by ACL"},
                      ServiceCase{"plugin:window|title", " is not available in this shell"},
                      ServiceCase{"plugin:menu|new", " is not available in this shell"}));

TEST(Router, HandsTheOpenerItsServiceWideScope) {
  Recorder recorder;
  const Router router(context(), {recorder.service("opener")});
  ASSERT_TRUE(call(router, "plugin:opener|open_url", Json{{"url", "tel:1"}}).ok());
  ASSERT_EQ(recorder.calls.size(), 1u);
  // The caller sent only a url; the router adds the scope. The service gets the whole list, not
  // just the tel:* pattern that fits tel:1, and the comparison depends on its order.
  EXPECT_EQ(recorder.calls.front().scope.allow,
            (std::vector<Json>{Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}},
                               Json{{"url", "http://*"}}, Json{{"url", "https://*"}}}));
  EXPECT_TRUE(recorder.calls.front().scope.deny.empty());
}

// The commands answered, in the order their answers came, from any thread.
struct AnswerLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, Result<Json>>> answers;

  qpos::bridge::Reply reply_for(std::string command) {
    // The reply captures this, so the log has to outlive any reply still on its way.
    return [this, command = std::move(command)](Result<Json> result) {
      std::lock_guard lock(mutex);
      answers.emplace_back(command, std::move(result));
      changed.notify_all();
    };
  }

  // Waits (boundedly) until `count` answers came; answers whether they did.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    // Checking the count as the condition covers answers that came before the wait began, and
    // wake-ups without a new answer.
    return changed.wait_for(lock, std::chrono::seconds(60),
                            [&] { return answers.size() >= count; });
  }
};

TEST(Router, APrinterThatDoesNotAnswerHoldsUpNoOtherCommand) {
  ScopedAppData app;
  UnansweringPort printer;
  Recorder recorder;
  AnswerLog log;
  {
    // The inner block ends the router before the log is read below without its lock. The printer,
    // the recorder and the log are declared outside it, so they are still there while the router
    // shuts down.
    const Router router(context(), {recorder.service("sql")});
    const Json settings = {
        {"connection", {{"kind", "network"}, {"host", "127.0.0.1"}, {"port", printer.port()}}},
        {"width", 48},
        {"openDrawerOnSale", false}};
    // The settings must be saved before the print is asked for, since they lead it to the port
    // that does not answer.
    ASSERT_TRUE(call(router, "save_printer_settings", Json{{"settings", settings}}).ok());

    // The print waits on a printer that never takes the connection; the
    // commands asked after it are answered first, the drawer after the print.
    router.call("print_receipt", Json{{"nodes", Json::array()}, {"openDrawer", true}}, Caller{},
                log.reply_for("print_receipt"));
    router.call("open_cash_drawer", Json::object(), Caller{}, log.reply_for("open_cash_drawer"));
    router.call("get_printer_settings", Json::object(), Caller{},
                log.reply_for("get_printer_settings"));
    router.call("plugin:sql|select", Json::object(), Caller{}, log.reply_for("plugin:sql|select"));
    // Refused arguments are answered at once, printer or not.
    router.call("print_receipt", Json{{"nodes", Json::array()}}, Caller{},
                log.reply_for("refused print_receipt"));
    ASSERT_TRUE(log.wait_for(5));
  }
  std::vector<std::string> order;
  for (const auto& [command, result] : log.answers) order.push_back(command);
  // The first three need no printer and come in the order they were asked. The two printer
  // commands follow, also in their own order, although they were asked first.
  EXPECT_EQ(order, (std::vector<std::string>{"get_printer_settings", "plugin:sql|select",
                                             "refused print_receipt", "print_receipt",
                                             "open_cash_drawer"}));
  const std::string unreachable =
      "Can't reach printer at 127.0.0.1:" + std::to_string(printer.port()) +
      ": connection timed out";
  for (const auto& [command, result] : log.answers) {
    if (command == "print_receipt" || command == "open_cash_drawer") {
      ASSERT_FALSE(result.ok()) << command;
      EXPECT_EQ(result.error().text, unreachable);
    }
  }
}

TEST(Services, AreRegisteredInOrderWithoutTouchingTheDisk) {
  ScopedAppData app;
  // A host without hooks is enough, because the services are only built here and not called.
  const qpos::platform::Host host;
  const auto services = qpos::app::make_services(context(), host, qpos::app::ServiceSettings{});
  std::vector<std::string> names;
  for (const auto& service : services) names.push_back(service.name_space);
  EXPECT_EQ(names, (std::vector<std::string>{"opener", "http", "dialog", "process", "keys",
                                             "updater", "vault", "sql", "path", "app"}));
  // Nothing is opened or migrated until the page loads the database.
  EXPECT_FALSE(std::filesystem::exists(app.app_dir()));
}

}  // namespace
