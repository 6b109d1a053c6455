/*
 * Checks which URLs and paths the opener service hands to its launcher and which it refuses, with
 * small shell scripts standing in as the launcher. The fixture builds a temporary home folder,
 * points HOME at it and writes a script that appends its arguments to a log. A test then sends a
 * command with a scope and compares both the reply and the log, so a refusal that still launched
 * something would show. HOME belongs to the whole process, so it has to be set before a `$HOME`
 * scope is matched and restored afterwards.
 */
#include "services/opener/opener_service.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "service_call.hpp"
#include "test_support.hpp"

using namespace qpos;
using namespace qpos::services;
using namespace qpos::services::opener;
using qpos::testing::call_service;
using qpos::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// A launcher that records its arguments instead of opening anything, with
// HOME pointed at a temporary folder.
class Opener : public ::testing::Test {
 protected:
  Opener() : home(root.path() / "home"), log(root.path() / "opened.log") {
    fs::create_directories(home / "Documents");
    std::ofstream(home / "Documents" / "test-page.txt") << "receipt";
    // Copied into a string before setenv runs, since changing the variable may invalidate the
    // pointer getenv returned.
    if (const char* old = std::getenv("HOME")) saved_home = old;
    ::setenv("HOME", home.c_str(), 1);
    // printf repeats its format for each argument, so every argument gets a line of its own, and
    // `>>` keeps the lines of earlier launches. The log's path stands in single quotes in the
    // script and must not contain one.
    recorder = write_launcher("record", "printf '%s\\n' \"$@\" >> '" + log.string() + "'\n");
  }
  ~Opener() override { ::setenv("HOME", saved_home.c_str(), 1); }

  // The stream is a temporary, closed at the end of its statement. That matters because Linux
  // refuses to execute a file still open for writing.
  fs::path write_launcher(const std::string& name, const std::string& body) {
    const fs::path script = root.path() / name;
    std::ofstream(script) << "#!/bin/sh\n" << body;
    ::chmod(script.c_str(), 0755);
    return script;
  }

  // Gives an empty string when the log does not exist yet, so "" means that no recording launcher
  // has run.
  std::string opened() {
    std::ifstream in(log);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  Service opener() { return make_opener_service(OpenerOptions{{recorder.string()}}); }

  // Declared before `home` and `log`: members are built in this order, and the constructor derives
  // both paths from root.path().
  TempDir root;
  fs::path home, log, recorder;
  std::string saved_home;
  const Scope url_scope{{Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}},
                         Json{{"url", "http://*"}}, Json{{"url", "https://*"}}},
                        {}};
  // `**` covers whatever lies below the home folder at any depth, but not the home folder itself,
  // which the tests expect to be refused.
  const Scope path_scope{{Json{{"path", "$HOME/**"}}}, {}};
};

TEST_F(Opener, UrlsOfTheFourSchemesOpenOthersAreRefused) {
  const Service service = opener();
  for (const char* url : {"https://example.com/help", "http://10.0.0.5:8000/x",
                          "mailto:shop@example.com", "tel:+441234567"}) {
    auto reply = call_service(service, "open_url", Json{{"url", url}}, url_scope);
    ASSERT_TRUE(reply) << url << ": " << reply.error().text;
    EXPECT_TRUE(reply->is_null());
  }
  // One line per URL in calling order, unchanged. Comparing right after the loop relies on each
  // launcher having finished by the time its reply arrived.
  EXPECT_EQ(opened(),
            "https://example.com/help\nhttp://10.0.0.5:8000/x\nmailto:shop@example.com\n"
            "tel:+441234567\n");

  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/"}) {
    auto reply = call_service(service, "open_url", Json{{"url", url}}, url_scope);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().text, std::string("Not allowed to open url ") + url);
  }
  // An empty scope allows nothing, so even an https URL that passed above under `url_scope` is
  // refused here.
  auto unscoped = call_service(service, "open_url", Json{{"url", "https://example.com/"}}, {});
  ASSERT_FALSE(unscoped);
  EXPECT_EQ(unscoped.error().text, "Not allowed to open url https://example.com/");
  EXPECT_EQ(opened().find("file:"), std::string::npos);
}

TEST_F(Opener, PathsUnderHomeOpenEscapesAreRefused) {
  const Service service = opener();
  const fs::path inside = home / "Documents" / "test-page.txt";
  auto reply = call_service(service, "open_path", Json{{"path", inside.string()}}, path_scope);
  ASSERT_TRUE(reply) << reply.error().text;
  // The launcher gets the resolved path, not the text of the request; the two differ when the
  // temporary folder is itself reached through a link.
  EXPECT_EQ(opened(), fs::canonical(inside).string() + "\n");

  // These links sit inside home but lead out of it: to a folder, to a file and to a target that
  // does not exist. Matching the text of the path alone would let them through.
  fs::create_symlink("/etc", home / "etc-link");
  std::ofstream(root.path() / "outside.txt") << "not for the till";
  fs::create_symlink(root.path() / "outside.txt", home / "Documents" / "file-link");
  fs::create_symlink(root.path() / "later.txt", home / "Documents" / "dangling-link");
  // opened.log exists by now, written by the launch above, so the two paths that climb to it with
  // `..` name a real file and are refused for where it lies.
  const std::string refused[] = {
      "/etc/passwd",
      (home / "etc-link").string(),
      (home / "Documents" / "file-link").string(),
      (home / "Documents" / "dangling-link").string(),
      (home / ".." / "opened.log").string(),
      (home / "Documents" / ".." / ".." / "opened.log").string(),
      (home / "etc-link" / "passwd").string(),
      home.string(),
      "Documents/test-page.txt",
      "",
  };
  for (const auto& path : refused) {
    auto denied = call_service(service, "open_path", Json{{"path", path}}, path_scope);
    ASSERT_FALSE(denied) << path;
    EXPECT_EQ(denied.error().text, "Not allowed to open path " + path);
  }
  Scope with_deny = path_scope;
  with_deny.deny.push_back(Json{{"path", "$HOME/Documents/*"}});
  EXPECT_FALSE(call_service(service, "open_path", Json{{"path", inside.string()}}, with_deny));
  EXPECT_EQ(opened(), fs::canonical(inside).string() + "\n");
}

TEST_F(Opener, RevealOpensTheContainingFolder) {
  const Service service = opener();
  auto reply =
      call_service(service, "reveal_item_in_dir",
                   Json{{"path", (home / "Documents" / "test-page.txt").string()}}, path_scope);
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(opened(), fs::canonical(home / "Documents").string() + "\n");
  // This path is within the scope, so the service may say that it is missing. Outside the scope it
  // must not, as the next test checks.
  auto missing = call_service(service, "reveal_item_in_dir",
                              Json{{"path", (home / "nothing.txt").string()}}, path_scope);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");
}

// The scope has to be decided before the answer depends on whether the file exists; otherwise the
// error text would reveal which files outside home are there.
TEST_F(Opener, RevealKeepsToTheOpenersScopeAndTellsNothingBeyondIt) {
  const Service service = opener();
  std::ofstream(root.path() / "outside.txt") << "not for the till";
  fs::create_symlink(root.path() / "outside.txt", home / "Documents" / "file-link");
  // Present or not, a path outside the scope gets the same answer.
  for (const std::string& path :
       {std::string("/etc/shadow"), std::string("/etc/no-such-file"),
        (root.path() / "outside.txt").string(), (root.path() / "missing.txt").string(),
        (home / "Documents" / "file-link").string(),
        (home / "Documents" / ".." / ".." / "outside.txt").string(), std::string("relative.txt")}) {
    auto refused = call_service(service, "reveal_item_in_dir", Json{{"path", path}}, path_scope);
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error().text, "Not allowed to open path " + path);
  }
  auto unscoped = call_service(service, "reveal_item_in_dir",
                               Json{{"path", (home / "Documents" / "test-page.txt").string()}});
  ASSERT_FALSE(unscoped);
  EXPECT_EQ(opened(), "");
}

// Three failures keep distinct texts: a launcher that ran and returned 3, a launcher that could
// not be started, and a call without its `url` key.
TEST_F(Opener, LauncherFailuresAreReported) {
  const fs::path failing = write_launcher("fail", "exit 3\n");
  auto reply = call_service(make_opener_service(OpenerOptions{{failing.string()}}), "open_url",
                            Json{{"url", "https://example.com/"}}, url_scope);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().text,
            failing.string() + " could not open https://example.com/ (exit status 3)");

  auto absent = call_service(make_opener_service(OpenerOptions{{"qpos-no-such-launcher"}}),
                             "open_url", Json{{"url", "https://example.com/"}}, url_scope);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().text,
            "could not start qpos-no-such-launcher: No such file or directory (os error 2)");

  auto no_url = call_service(opener(), "open_url", Json::object(), url_scope);
  ASSERT_FALSE(no_url);
  EXPECT_EQ(no_url.error().text,
            "invalid args `url` for command `open_url`: command open_url missing required key url");
}

TEST_F(Opener, ALauncherStillRunningIsWaitedForWhenTheServiceGoes) {
  // The launcher holds until the test lets it go, so the call is certainly
  // still running when the last copy of the service is dropped.
  const fs::path gate = root.path() / "gate";
  const fs::path slow = write_launcher("slow", "while [ ! -e '" + gate.string() +
                                                   "' ]; do sleep 0.01; done\n"
                                                   "printf '%s\\n' \"$@\" >> '" +
                                                   log.string() + "'\n");
  // Declared outside the block because the callback writes to it by reference while the service is
  // being destroyed. It has no lock: reading it later relies on the service having waited for the
  // call.
  std::optional<Result<Json>> answer;
  std::thread release;
  {
    const Service service = make_opener_service(OpenerOptions{{slow.string()}});
    // Calls handle directly because waiting for the reply here would hang: the script loops until
    // the gate file exists, and nothing creates that before the next statement.
    service.handle(Call{"open_url", Json{{"url", "https://example.invalid/"}}, url_scope},
                   [&answer](Result<Json> reply) { answer = std::move(reply); });
    // Has to start before the block ends. Destroying the service waits for the launcher and the
    // launcher waits for the gate, so opening the gate after the block would deadlock.
    release = std::thread([gate] { std::ofstream(gate) << "go"; });
  }
  // Joined before the first assertion, since a failing ASSERT returns from the test and destroying
  // a joinable thread ends the process.
  release.join();
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->ok());
  EXPECT_EQ(opened(), "https://example.invalid/\n");
}

}  // namespace
