#pragma once
// The per-user application-data folder: $XDG_CONFIG_HOME (or ~/.config)
// joined with the application identifier. Every store, the database, the
// vault and the web view's own data live under it.
#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace qpos::platform {

inline constexpr std::string_view kAppIdentifier = "com.quorvanta.pos";

// The folder itself; "unknown path" when neither variable names a home.
Result<std::filesystem::path> app_data_dir();

// The folder, created with its missing parents, joined with `file_name`.
Result<std::filesystem::path> app_data_file(std::string_view file_name);

}  // namespace qpos::platform
