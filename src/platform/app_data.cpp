#include "platform/app_data.hpp"

#include <cstdlib>
#include <system_error>

#include "common/fs.hpp"

namespace qpos::platform {

Result<std::filesystem::path> app_data_dir() {
  std::filesystem::path base;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".config";
  } else {
    return fail("unknown path");
  }
  return base / std::string(kAppIdentifier);
}

Result<std::filesystem::path> app_data_file(std::string_view file_name) {
  auto dir = app_data_dir();
  if (!dir) return dir.error();
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return fail(os_error_text(ec));
  return *dir / std::string(file_name);
}

}  // namespace qpos::platform
