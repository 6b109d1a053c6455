/*
 * Sweeps the application-data folder and the folder holding the executable, each with its own test
 * for which names are the shell's, and gathers the full paths removed in one list.
 */
#include "app/leftovers.hpp"

#include "common/fs.hpp"
#include "platform/app_data.hpp"
#include "services/updater/updater_service.hpp"

namespace qpos::app {

namespace {

void remove_in(const std::filesystem::path& folder,
               const std::function<bool(std::string_view)>& is_ours,
               std::vector<std::filesystem::path>& removed) {
  for (const std::string& name : remove_stale_temporaries(folder, is_ours)) {
    removed.push_back(folder / name);
  }
}

}  // namespace

std::vector<std::filesystem::path> remove_leftover_temporaries(
    const std::filesystem::path& executable) {
  std::vector<std::filesystem::path> removed;
  // If the data folder cannot be had, its sweep is skipped and the executable's still runs.
  if (auto folder = platform::app_data_dir())
    remove_in(*folder, is_atomic_write_temporary, removed);
  if (!executable.empty()) {
    remove_in(
        executable.parent_path(),
        [&executable](std::string_view name) {
          return services::updater::is_update_temporary(executable, name);
        },
        removed);
  }
  return removed;
}

}  // namespace qpos::app
