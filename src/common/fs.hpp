#pragma once
// Small file helpers whose failures read as the system's message followed by
// the error number, e.g. "No such file or directory (os error 2)".
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "common/result.hpp"

namespace qpos {

std::string os_error_text(const std::error_code& ec);
std::string os_error_text(int errno_value);

// Reads a whole file; refuses content that is not valid UTF-8 with
// "stream did not contain valid UTF-8".
Result<std::string> read_text_file(const std::filesystem::path& path);

// Replaces a file whole: writes a temporary file beside it, flushes it to
// disk and renames it over the old one, so a reader never sees half a file.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

}  // namespace qpos
