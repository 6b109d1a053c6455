/*
 * Drives the dialog service with fake hosts in place of a real window. A test builds a Host, with
 * or without a dialog, hands it to make_dialog_service and sends commands through call, which
 * turns the service's callback reply into a return value. The fakes write what they were shown
 * into locals captured by reference, so a test can check both the reply and what reached the
 * dialog.
 */
#include "services/dialog/dialog_service.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {

using qpos::Json;
using qpos::Result;
using qpos::platform::Host;
using qpos::platform::SaveDialogDone;
using qpos::platform::SaveDialogRequest;
using qpos::services::Call;
using qpos::services::dialog::make_dialog_service;

// A host whose save dialog is `dialog`.
Host with_dialog(std::function<void(SaveDialogRequest, SaveDialogDone)> dialog) {
  Host host;
  host.save_dialog = std::move(dialog);
  return host;
}

// Runs one call and answers what the service replied (the service under
// test answers before returning: its fake dialog answers at once).
Result<Json> call(const qpos::services::Service& service, const char* command, Json args) {
  // Stays empty if the service returns without replying. The check below then fails the test, and
  // the caller gets an error instead of reading an empty optional.
  std::optional<Result<Json>> answer;
  service.handle(Call{command, std::move(args), {}},
                 [&](Result<Json> r) { answer = std::move(r); });
  EXPECT_TRUE(answer.has_value());
  return answer ? std::move(*answer) : Result<Json>(qpos::fail("no answer"));
}

TEST(DialogService, HandsTheOptionsToTheWindowAndAnswersThePathOrNull) {
  SaveDialogRequest seen;
  // The dialog captures this by reference, so the reset further down turns the same dialog from
  // one that picks a path into one that is cancelled.
  std::optional<std::string> choice = "/home/till/receipts.txt";
  const Host host = with_dialog([&](SaveDialogRequest options, SaveDialogDone done) {
    seen = options;
    done(choice);
  });
  auto service = make_dialog_service(host);
  auto chosen = call(service, "save",
                     Json::parse(R"({"options": {"title": "Receipt file", "defaultPath": "r.txt",
                                  "filters": [{"name": "Text", "extensions": ["txt", "prn"]}]}})"));
  ASSERT_TRUE(chosen.ok());
  EXPECT_EQ(chosen.value(), "/home/till/receipts.txt");
  EXPECT_EQ(seen.title, "Receipt file");
  EXPECT_EQ(seen.default_path, "r.txt");
  ASSERT_EQ(seen.filters.size(), 1u);
  EXPECT_EQ(seen.filters[0].extensions, (std::vector<std::string>{"txt", "prn"}));

  choice.reset();
  auto cancelled = call(service, "save", Json::object());
  ASSERT_TRUE(cancelled.ok());
  EXPECT_TRUE(cancelled.value().is_null());
}

TEST(DialogService, RefusesMalformedOptionsAndOtherDialogs) {
  bool shown = false;
  const Host host = with_dialog([&](SaveDialogRequest, SaveDialogDone done) {
    shown = true;
    done(std::optional<std::string>{});
  });
  auto service = make_dialog_service(host);
  auto bad = call(service, "save", Json::parse(R"({"options": {"title": 5}})"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text,
            "invalid args `options` for command `save`: invalid type: integer `5`, expected a "
            "string");
  auto open = call(service, "open", Json::object());
  ASSERT_FALSE(open.ok());
  // Covers both refusals at once: neither the wrongly typed title nor the `open` command may reach
  // the dialog.
  EXPECT_FALSE(shown);
}

TEST(DialogService, WithoutAWindowEveryCallIsRefused) {
  // Nothing is assigned to save_dialog, so even a `save` whose arguments would be accepted
  // elsewhere must be refused.
  const Host windowless;
  auto service = make_dialog_service(windowless);
  auto refused = call(service, "save", Json::object());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text, "the file dialog needs the till's window");
}

}  // namespace
