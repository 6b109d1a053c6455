/*
 * Builds the data folder's path as text from the environment, read afresh on each call, and wraps
 * it as a path object for callers that want one. Asking for the folder touches no disk; asking for
 * a file in it creates the folder first.
 */
#include "platform/app_data.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

#include "common/fs.hpp"

namespace qpos::platform {

namespace {

// Whether `folder` is a directory now. One stat() of text already built:
// commands that run on every call pay for nothing more when it is there.
bool is_folder(const std::string& folder) {
  struct stat info {};
  // stat() follows symbolic links, so a link to a directory counts as one.
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

Result<std::string> app_data_dir_text() {
  std::string base;
  // A relative or empty value is passed over in favour of HOME. With HOME=/home/a the base becomes
  // /home/a/.config.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = home;
    if (base.back() != '/') base += '/';
    base += ".config";
  } else {
    return fail("unknown path");
  }
  // A base already ending in a slash, such as /cfg/, does not get a second.
  if (base.back() != '/') base += '/';
  base += kAppIdentifier;
  return base;
}

Result<std::filesystem::path> app_data_dir() {
  auto dir = app_data_dir_text();
  if (!dir) return dir.error();
  return std::filesystem::path(std::move(*dir));
}

Result<void> make_app_data_dir(const std::string& dir) {
  if (is_folder(dir)) return {};
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(os_error_text(ec));
  return {};
}

Result<std::string> app_data_file_text(std::string_view file_name) {
  auto dir = app_data_dir_text();
  if (!dir) return dir.error();
  if (auto made = make_app_data_dir(*dir); !made) return made.error();
  *dir += '/';
  *dir += file_name;
  return std::move(*dir);
}

Result<std::filesystem::path> app_data_file(std::string_view file_name) {
  auto file = app_data_file_text(file_name);
  if (!file) return file.error();
  return std::filesystem::path(std::move(*file));
}

}  // namespace qpos::platform
