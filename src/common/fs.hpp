#pragma once
// Small file helpers whose failures read as the system's message followed by
// the error number, e.g. "No such file or directory (os error 2)".
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/result.hpp"

namespace qpos {

std::string os_error_text(const std::error_code& ec);
std::string os_error_text(int errno_value);

// Reads a whole file; refuses content that is not valid UTF-8 with
// "stream did not contain valid UTF-8".
Result<std::string> read_text_file(const std::filesystem::path& path);

// Replaces a file whole: writes a temporary file beside it, flushes it to
// disk and renames it over the old one, so a reader never sees half a file.
// The temporary is named "." + file name + "." + a random number + ".tmp"
// and is locked (lock_temporary) while it is written.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Whether `file_name` has the form of write_file_atomically's temporaries.
bool is_atomic_write_temporary(std::string_view file_name);

// Marks a temporary file as being written by a live process for as long as
// `fd` stays open; the lock goes with the process, however it ends.
void lock_temporary(int fd);

// Temporaries that no live process is writing: left behind when a process
// was killed mid-write. Removes the regular files directly in `folder` whose
// names `is_ours` accepts, that were last changed at least `grace` ago and
// that nobody holds locked; the grace covers the moment between a writer
// creating its temporary and locking it. Anything else, links included, is
// left alone, and failures are ignored. Answers the names removed.
inline constexpr std::chrono::seconds kStaleTemporaryGrace{10};
std::vector<std::string> remove_stale_temporaries(
    const std::filesystem::path& folder, const std::function<bool(std::string_view)>& is_ours,
    std::chrono::seconds grace = kStaleTemporaryGrace);

bool is_valid_utf8(std::string_view bytes);

}  // namespace qpos
