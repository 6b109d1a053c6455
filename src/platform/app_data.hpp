#pragma once
// The per-user application-data folder: $XDG_CONFIG_HOME (or ~/.config)
// joined with the application identifier. Every store, the database, the
// vault and the web view's own data live under it.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace qpos::platform {

inline constexpr std::string_view kAppIdentifier = "com.quorvanta.pos";

// The folder itself; "unknown path" when neither variable names a home.
Result<std::filesystem::path> app_data_dir();

// The folder, created with its missing parents, joined with `file_name`.
Result<std::filesystem::path> app_data_file(std::string_view file_name);

// The same two as plain text, for commands the page calls again and again:
// building a path object costs about as much as the file system look-up.
Result<std::string> app_data_dir_text();
Result<std::string> app_data_file_text(std::string_view file_name);

// Creates `dir` (the folder as app_data_dir_text gives it) with its missing
// parents unless it is a directory already; a failure is the system's text.
Result<void> make_app_data_dir(const std::string& dir);

}  // namespace qpos::platform
