#include "services/opener/opener_service.hpp"

#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "bridge/args.hpp"
#include "common/fs.hpp"
#include "common/worker_pool.hpp"
#include "services/http/scope_match.hpp"

extern char** environ;

namespace qpos::services::opener {
namespace {

namespace fs = std::filesystem;
using http::glob_match;

// Launchers waited for at once; more wait their turn.
constexpr std::size_t kLaunchersAtOnce = 4;
using http::url_in_scope;

std::optional<fs::path> home_folder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    const passwd* entry = ::getpwuid(::getuid());
    if (entry == nullptr || entry->pw_dir == nullptr) return std::nullopt;
    home = entry->pw_dir;
  }
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(home, ec);
  if (ec || !resolved.is_absolute()) return std::nullopt;
  return resolved;
}

// An absolute path with "." and ".." removed and the symlinks of the part
// that exists resolved, so a link or ".." cannot lead out of an allowed folder.
// A link left after that points at nothing yet; what it would reach is not
// known, so the path is refused.
std::optional<fs::path> normalised(const std::string& path) {
  const fs::path given(path);
  if (path.empty() || !given.is_absolute()) return std::nullopt;
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(given, ec).lexically_normal();
  if (ec) return std::nullopt;
  fs::path prefix;
  for (const fs::path& part : resolved) {
    prefix /= part;
    if (fs::is_symlink(fs::symlink_status(prefix, ec))) return std::nullopt;
  }
  return resolved;
}

bool path_entry_matches(const Json& entry, const std::string& path) {
  if (!entry.is_object()) return false;
  const auto it = entry.find("path");
  if (it == entry.end() || !it->is_string()) return false;
  std::string pattern = it->get<std::string>();
  if (pattern.starts_with("$HOME")) {
    const auto home = home_folder();
    if (!home) return false;
    pattern = home->string() + pattern.substr(5);
  }
  return glob_match(pattern, path, false);
}

bool path_in_scope(const Scope& scope, const std::string& path) {
  const auto matches = [&path](const Json& entry) { return path_entry_matches(entry, path); };
  return std::any_of(scope.allow.begin(), scope.allow.end(), matches) &&
         std::none_of(scope.deny.begin(), scope.deny.end(), matches);
}

Result<void> run_launcher(const std::vector<std::string>& launcher, const std::string& target) {
  if (launcher.empty()) return fail("no launcher program is configured");
  std::vector<std::string> args = launcher;
  args.push_back(target);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (spawned != 0) return fail("could not start " + launcher[0] + ": " + os_error_text(spawned));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return fail("could not wait for " + launcher[0] + ": " + os_error_text(errno));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  const std::string how = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                            : "signal " + std::to_string(WTERMSIG(status));
  return fail(launcher[0] + " could not open " + target + " (" + how + ")");
}

// Checks the call and answers the target to hand to the launcher.
Result<std::string> target_of(const Call& call) {
  if (call.command == "open_url") {
    auto url = string_arg(call, "url");
    if (!url) return url;
    if (!url_in_scope(call.scope, *url)) return fail("Not allowed to open url " + *url);
    return url;
  }
  auto path = string_arg(call, "path");
  if (!path) return path;
  // The scope is tested before the path is looked at, so an answer never
  // tells whether something exists outside it.
  const auto resolved = normalised(*path);
  if (!resolved || !path_in_scope(call.scope, resolved->string())) {
    return fail("Not allowed to open path " + *path);
  }
  if (call.command == "open_path") return resolved->string();
  std::error_code ec;
  const fs::path existing = fs::canonical(*resolved, ec);
  if (ec) return fail(os_error_text(ec));
  return existing.parent_path().string();
}

}  // namespace

Service make_opener_service(OpenerOptions options) {
  // The launchers are waited for on the service's own threads; they go (and
  // are joined) with the last copy of the handler, which the jobs do not hold.
  struct Opener {
    std::vector<std::string> launcher;
    WorkerPool workers{kLaunchersAtOnce};
  };
  auto opener = std::make_shared<Opener>();
  opener->launcher = std::move(options.launcher);
  return Service{"opener", [opener](const Call& call, const Reply& reply) {
                   if (call.command != "open_url" && call.command != "open_path" &&
                       call.command != "reveal_item_in_dir") {
                     return reply(bridge::unknown_service_command("opener", call.command));
                   }
                   auto target = target_of(call);
                   if (!target) return reply(std::move(target).error());
                   auto posted =
                       opener->workers.post([launcher = opener->launcher,
                                             target = std::move(*target), reply](std::stop_token) {
                         auto opened = run_launcher(launcher, target);
                         if (!opened) return reply(std::move(opened).error());
                         reply(Json(nullptr));
                       });
                   if (!posted) reply(fail("could not start the opener: " + posted.error().text));
                 }};
}

}  // namespace qpos::services::opener
