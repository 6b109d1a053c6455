// Whether this computer offers a GPU for drawing: a render node in /dev/dri.
// Header-only, so the benchmarks' bare window makes the same choice as the
// till without linking the shell.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace qpos::platform {

inline bool has_gpu_render_node() {
  std::error_code error;
  std::filesystem::directory_iterator entry("/dev/dri", error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    if (entry->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace qpos::platform
