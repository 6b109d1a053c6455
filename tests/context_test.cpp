/*
 * Checks the settings built into the application context and the table that decides which bridge
 * commands a caller may run. The tests read one shared context, built on first use and not changed
 * afterwards, so their order does not matter. A grant check answers with either the scope handed
 * to the service or a refusal text.
 */
#include "app/context.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using qpos::Json;
using qpos::app::build_app_context;
using qpos::bridge::Caller;

// Takes the grant table out of the context, so the tests name just the command and the caller.
qpos::Result<qpos::bridge::Scope> check_grant(const qpos::app::AppContext& context,
                                              std::string_view name, const Caller& caller) {
  return qpos::bridge::check_grant(context.grants, name, caller);
}

// A function-local static is built once, on the first call; the version passed in is the one the
// first test expects back.
const qpos::app::AppContext& context() {
  static const auto made = build_app_context({}, "9.8.7");
  return made;
}

TEST(AppContext, HoldsTheBuildSettings) {
  EXPECT_EQ(context().package.version, "9.8.7");
  EXPECT_EQ(context().identifier, "com.quorvanta.pos");
  EXPECT_EQ(context().window.label, "main");
  EXPECT_EQ(context().window.width, 800);
  EXPECT_EQ(context().window.height, 600);
  EXPECT_EQ(context().default_window_icon.size(), 1024u);
  // Icon paths are relative to the source folder, so they are joined to it before looking on disk.
  for (const auto& icon : context().bundle_icons) {
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(QPOS_SOURCE_DIR) / icon)) << icon;
  }
}

TEST(GrantTable, AdmitsTheGrantedCommandsOfEveryNamespace) {
  for (const char* name :
       {"plugin:sql|load", "plugin:sql|execute", "plugin:sql|select", "plugin:sql|close",
        "plugin:vault|initialize", "plugin:vault|save_store_record", "plugin:path|join",
        "plugin:path|resolve_directory", "plugin:app|version", "plugin:updater|check",
        "plugin:updater|install", "plugin:process|restart", "plugin:dialog|save",
        "plugin:keys|next_run", "plugin:opener|open_path", "plugin:window|title",
        "plugin:menu|new"}) {
    // A default Caller is admitted, so it stands for the main window showing its own pages.
    EXPECT_TRUE(check_grant(context(), name, Caller{}).ok()) << name;
  }
}

TEST(GrantTable, RefusesWhatIsNotGrantedWithTheAclText) {
  // The last two names differ from a granted one by a capital letter and a trailing space: names
  // must match exactly.
  for (const char* name :
       {"plugin:vault|destroy", "plugin:vault|remove_secret", "plugin:vault|remove_store_record",
        "plugin:window|close", "plugin:window|set_title", "plugin:webview|create_webview",
        "plugin:fs|read_file", "plugin:shell|execute", "plugin:sql|Load", "plugin:sql|load "}) {
    auto refused = check_grant(context(), name, Caller{});
    ASSERT_FALSE(refused.ok()) << name;
    EXPECT_EQ(refused.error().text, std::string("Command ") + name + " not allowed by ACL");
  }
}

TEST(GrantTable, AdmitsOnlyTheMainWindowsOwnPages) {
  // Each caller fails on one point: the right window with a foreign page, then another window with
  // a page of its own.
  EXPECT_FALSE(check_grant(context(), "plugin:sql|load", Caller{"main", false}).ok());
  EXPECT_FALSE(check_grant(context(), "plugin:sql|load", Caller{"other", true}).ok());
}

TEST(GrantTable, HandsTheServicesTheirScopes) {
  auto http = check_grant(context(), "plugin:http|fetch", Caller{});
  ASSERT_TRUE(http.ok());
  EXPECT_EQ(http->allow,
            (std::vector<Json>{Json{{"url", "http://*:*/*"}}, Json{{"url", "https://*:*/*"}}}));
  auto open_path = check_grant(context(), "plugin:opener|open_path", Caller{});
  ASSERT_TRUE(open_path.ok());
  ASSERT_EQ(open_path->allow.size(), 5u);  // its own path entry and the opener's four URLs
  // The command's own entry comes before the shared ones, so the order of the list matters here.
  EXPECT_EQ(open_path->allow.front(), (Json{{"path", "$HOME/**"}}));
  auto reveal = check_grant(context(), "plugin:opener|reveal_item_in_dir", Caller{});
  ASSERT_TRUE(reveal.ok());
  EXPECT_EQ(reveal->allow, open_path->allow);  // revealing keeps to the folders opening may see
  auto open_url = check_grant(context(), "plugin:opener|open_url", Caller{});
  ASSERT_TRUE(open_url.ok());
  EXPECT_EQ(open_url->allow.size(), 4u);
  // An empty list still comes with a grant: the command is allowed and has no scope entries.
  EXPECT_TRUE(check_grant(context(), "plugin:sql|select", Caller{})->allow.empty());
}

}  // namespace
