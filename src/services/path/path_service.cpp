/*
 * Answers questions about path text with std::filesystem's lexical operations; what it takes from
 * the system is the application-data folder and the working folder. A call goes through
 * run_command, which picks a helper by exact command name; the helper reads its arguments, returns
 * the error of the first one it cannot read, and otherwise wraps its answer as JSON. The slash
 * rules the helpers share sit in normalized and without_trailing_separators. No state is kept
 * between calls.
 */
#include "services/path/path_service.hpp"

#include <filesystem>
#include <system_error>
#include <vector>

#include "bridge/args.hpp"
#include "common/fs.hpp"
#include "platform/app_data.hpp"

namespace qpos::services::path {

namespace {

namespace fs = std::filesystem;
using services::Call;

// "a/b/" names the same thing as "a/b" for basename and dirname.
fs::path without_trailing_separators(std::string text) {
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text);
}

// Folds "." and "..", merges doubled "/"; a trailing "/" stays only when the
// path was written with one.
std::string normalized(const std::string& text) {
  std::string normal = fs::path(text).lexically_normal().string();
  // lexically_normal can leave a slash the caller did not write: "a/b/.." becomes "a/", cut here
  // to "a". An empty text stays empty and turns into "." below.
  if (!text.ends_with('/')) normal = without_trailing_separators(normal).string();
  return normal.empty() ? "." : normal;
}

Result<Json> resolve_directory(const Call& call) {
  Result<std::string> directory = bridge::string_arg(call, "directory");
  if (!directory) return directory.error();
  if (*directory != "appData") return fail("unsupported directory " + *directory);
  Result<fs::path> dir = platform::app_data_dir();
  if (!dir) return dir.error();
  return Json(dir->string());
}

Result<Json> join(const Call& call) {
  Result<std::vector<std::string>> parts = bridge::string_array_arg(call, "paths");
  if (!parts) return parts.error();
  std::string joined;
  // A later part with a leading "/" does not start afresh as it does in resolve: "a" and "/b" give
  // "a//b", which folds to "a/b".
  for (const std::string& part : *parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined.push_back('/');
    joined += part;
  }
  return Json(normalized(joined));
}

Result<Json> resolve(const Call& call) {
  Result<std::vector<std::string>> parts = bridge::string_array_arg(call, "paths");
  if (!parts) return parts.error();
  std::error_code ec;
  fs::path resolved = fs::current_path(ec);
  if (ec) return fail(os_error_text(ec));
  for (const std::string& part : *parts) {
    if (!part.empty()) resolved /= part;  // an absolute part replaces the path
  }
  // normalized keeps a slash that ends the last part, so it is cut afterwards: from "/w", the
  // parts "a" and "../b/" give "/w/b".
  return Json(without_trailing_separators(normalized(resolved.string())).string());
}

Result<Json> normalize(const Call& call) {
  Result<std::string> path = bridge::string_arg(call, "path");
  if (!path) return path.error();
  return Json(normalized(*path));
}

Result<Json> basename(const Call& call) {
  Result<std::string> path = bridge::string_arg(call, "path");
  if (!path) return path.error();
  std::string name = without_trailing_separators(*path).filename().string();
  Result<std::optional<std::string>> suffix = bridge::optional_string_arg(call, "ext");
  if (!suffix) return suffix.error();
  // The name must be longer than the suffix, so ".txt" with ext ".txt" stays whole instead of
  // becoming empty. The suffix is compared as plain text: "b.txt" with "txt" gives "b.".
  if (*suffix && name.size() > (*suffix)->size() && name.ends_with(**suffix)) {
    name.resize(name.size() - (*suffix)->size());
  }
  return Json(name);
}

Result<Json> dirname(const Call& call) {
  Result<std::string> path = bridge::string_arg(call, "path");
  if (!path) return path.error();
  const std::string parent = without_trailing_separators(*path).parent_path().string();
  // "a/b/" gives "a" and "/a" gives "/"; a lone "b" has an empty parent.
  return Json(parent.empty() ? "." : parent);
}

Result<Json> extname(const Call& call) {
  Result<std::string> path = bridge::string_arg(call, "path");
  if (!path) return path.error();
  // A leading dot starts no extension: ".profile" gives "", while "a.tar.gz" gives ".gz".
  return Json(without_trailing_separators(*path).extension().string());
}

Result<Json> is_absolute(const Call& call) {
  Result<std::string> path = bridge::string_arg(call, "path");
  if (!path) return path.error();
  return Json(fs::path(*path).is_absolute());
}

Result<Json> run_command(const Call& call) {
  const std::string& command = call.command;
  if (command == "resolve_directory") return resolve_directory(call);
  if (command == "join") return join(call);
  if (command == "resolve") return resolve(call);
  if (command == "normalize") return normalize(call);
  if (command == "basename") return basename(call);
  if (command == "dirname") return dirname(call);
  if (command == "extname") return extname(call);
  if (command == "is_absolute") return is_absolute(call);
  return bridge::unknown_service_command("path", command);
}

}  // namespace

services::Service make_path_service() {
  return services::Service{
      "path", [](const Call& call, const services::Reply& reply) { reply(run_command(call)); }};
}

}  // namespace qpos::services::path
