/*
 * Calls the path service's commands by name with JSON arguments and compares the JSON result or
 * the exact error text. The table of cases rests on the text of the paths alone, so none of them
 * has to exist. Two commands also look at their surroundings: `resolve_directory` at the app data
 * folder, and `resolve` at the working folder when its parts are all relative.
 */
#include "services/path/path_service.hpp"

#include <gtest/gtest.h>

#include "platform/app_data.hpp"
#include "service_call.hpp"
#include "test_support.hpp"

namespace {

using qpos::Json;

// The service is built on the first call and shared by the tests that follow, so none may count on
// a fresh one.
qpos::Result<Json> call(const std::string& command, Json args) {
  static const qpos::services::Service service = qpos::services::path::make_path_service();
  return qpos::testing::call_service(service, command, std::move(args));
}

TEST(PathServiceTest, AppDataIsTheShellsOwnFolder) {
  qpos::testing::ScopedAppData app;
  auto dir = call("resolve_directory", {{"directory", "appData"}});
  ASSERT_TRUE(dir) << dir.error().text;
  EXPECT_EQ(*dir, app.app_dir().string());
  EXPECT_EQ(*dir, qpos::platform::app_data_dir()->string());

  auto vault = call("join", {{"paths", {*dir, "device-vault.vault"}}});
  ASSERT_TRUE(vault);
  EXPECT_EQ(*vault, (app.app_dir() / "device-vault.vault").string());

  auto other = call("resolve_directory", {{"directory", "download"}});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().text, "unsupported directory download");
}

TEST(PathServiceTest, LexicalHelpers) {
  struct Case {
    const char* command;
    Json args;
    Json expected;
  };
  // `join` skips empty parts and then normalizes: /a/b, ../c and d.txt become /a/b/../c/d.txt,
  // hence /a/c/d.txt. A later absolute part is only appended there, but in `resolve` it starts
  // afresh: /z/w/ discards /x/y, and `..` then leaves /z. `normalize` keeps a trailing slash,
  // while `basename` ignores it.
  const std::vector<Case> cases{
      {"join", {{"paths", {"/a/b", "../c", "", "d.txt"}}}, "/a/c/d.txt"},
      {"join", {{"paths", {"a", "/b"}}}, "a/b"},
      {"join", {{"paths", Json::array()}}, "."},
      {"normalize", {{"path", "/a//b/./c/.."}}, "/a/b"},
      {"normalize", {{"path", ""}}, "."},
      {"normalize", {{"path", "a/./b/"}}, "a/b/"},
      {"resolve", {{"paths", {"/x", "y", "/z/w/", ".."}}}, "/z"},
      {"basename", {{"path", "/a/b/file.tar.gz"}}, "file.tar.gz"},
      {"basename", {{"path", "/a/b/file.tar.gz"}, {"ext", ".gz"}}, "file.tar"},
      {"basename", {{"path", "/a/b/"}}, "b"},
      {"dirname", {{"path", "/a/b/c"}}, "/a/b"},
      {"dirname", {{"path", "file"}}, "."},
      {"extname", {{"path", "/a/b.vault"}}, ".vault"},
      {"extname", {{"path", "/a/b"}}, ""},
      {"is_absolute", {{"path", "/a"}}, true},
      {"is_absolute", {{"path", "a/b"}}, false},
  };
  for (const Case& c : cases) {
    auto result = call(c.command, c.args);
    ASSERT_TRUE(result) << c.command << " " << c.args.dump() << ": " << result.error().text;
    EXPECT_EQ(*result, c.expected) << c.command << " " << c.args.dump();
  }
}

TEST(PathServiceTest, ResolveStartsFromTheWorkingFolder) {
  auto resolved = call("resolve", {{"paths", {"a", "b"}}});
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved, (std::filesystem::current_path() / "a" / "b").string());
}

TEST(PathServiceTest, RefusesMalformedArguments) {
  auto missing = call("join", Json::object());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text,
            "invalid args `paths` for command `join`: command join missing required key paths");
  // A value of the wrong type is refused, not converted to "5", and its text differs from the one
  // for a missing key.
  auto number = call("basename", {{"path", 5}});
  ASSERT_FALSE(number);
  EXPECT_EQ(number.error().text,
            "invalid args `path` for command `basename`: "
            "invalid type: integer `5`, expected a string");
  // An unknown command is answered with an error that carries the plugin's prefix, though the
  // caller passed the bare name.
  auto unknown = call("home_dir", Json::object());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text, "Command plugin:path|home_dir not found");
}

}  // namespace
