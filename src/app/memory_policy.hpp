#pragma once
// How the till's processes hand memory back to the system. A catalogue
// refresh passes tens of megabytes through short-lived buffers (the
// server's answer, the page's statements, the replies to them). glibc's
// allocator raises its mapping threshold after freeing such a block, so the
// next ones come from a thread's heap, whose free top it never returns:
// after one refresh an idle till kept over 100 MB it no longer used. With a
// fixed threshold every large block has its own mapping and goes back to
// the system when freed. The page's script engine is told, through the
// environment, to keep fewer functions in optimised code.
#include <array>
#include <cstddef>
#include <string_view>

namespace qpos::app {

// Blocks of at least this many bytes get their own mapping.
inline constexpr std::size_t kOwnMappingBytes = 256 * 1024;

// Applies the policy to this process, unless whoever started the till set a
// threshold in GLIBC_TUNABLES. Call before any other thread starts.
void hand_large_buffers_back();

// One option of the page's script engine, which reads its options from the
// environment that the web view's processes inherit from the till.
struct EngineOption {
  std::string_view name;
  std::string_view value;
};

// The engine recompiles a function with its optimising compilers once it
// has run about a thousand times (loop turns counted), and keeps that code
// and the compilers' data for as long as the till runs. Much of the page's
// script passes that mark while the till starts and refreshes its catalogue,
// and seldom runs again; at three times the mark more of it stays in
// baseline code. Ten times kept more memory back but made the later codes of
// a burst of scans wait.
inline constexpr std::array<EngineOption, 3> kPageEngineOptions = {{
    {"JSC_thresholdForOptimizeAfterWarmUp", "3000"},
    {"JSC_thresholdForOptimizeAfterLongWarmUp", "3000"},
    {"JSC_thresholdForOptimizeSoon", "3000"},
}};

// Sets `kPageEngineOptions` for the web view's processes, each unless
// whoever started the till set it. Call before any other thread starts and
// before the web view starts its processes.
void tune_page_engine();

}  // namespace qpos::app
