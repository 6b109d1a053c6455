// Whether this computer offers a GPU for drawing: a render node in /dev/dri.
// Header-only, so the benchmarks' bare window makes the same choice as the
// till without linking the shell.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace qpos::platform {

// `dri_folder` is the kernel's folder of drawing devices; tests pass another.
inline bool has_gpu_render_node(const std::filesystem::path& dri_folder = "/dev/dri") {
  std::error_code error;
  std::filesystem::directory_iterator entry(dri_folder, error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    if (entry->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace qpos::platform
