#pragma once
// Start-up housekeeping: temporaries that a process killed mid-write left
// behind (a store or vault half-written in the application-data folder, an
// update package beside the executable) are removed before anything else
// runs. Only files of the shell's own temporary naming are touched, and only
// those no live process is writing, so a second process starting beside a
// running one takes nothing from under it.
#include <filesystem>
#include <string>
#include <vector>

namespace qpos::app {

// Answers the paths removed. `executable` may be empty (not known).
std::vector<std::filesystem::path> remove_leftover_temporaries(
    const std::filesystem::path& executable);

}  // namespace qpos::app
