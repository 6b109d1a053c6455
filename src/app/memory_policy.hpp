#pragma once
// How the till's processes hand memory back to the system. A catalogue
// refresh passes tens of megabytes through short-lived buffers (the
// server's answer, the page's statements, the replies to them). glibc's
// allocator raises its mapping threshold after freeing such a block, so the
// next ones come from a thread's heap, whose free top it never returns:
// after one refresh an idle till kept over 100 MB it no longer used. With a
// fixed threshold every large block has its own mapping and goes back to
// the system when freed.
#include <cstddef>
#include <string_view>

namespace qpos::app {

// Blocks of at least this many bytes get their own mapping.
inline constexpr std::size_t kOwnMappingBytes = 256 * 1024;

// Applies the policy to this process, unless whoever started the till set a
// threshold in GLIBC_TUNABLES. Call before any other thread starts.
void hand_large_buffers_back();

// The page's script engine takes its options from the environment that the
// web view's processes inherit from the till. Its last, optimising tier
// compiles the page's hottest functions once more, into memory the till can
// spare: the tiers below it serve the till's keys, scans and searches as
// fast.
inline constexpr std::string_view kOptimisingTierOption = "JSC_useFTLJIT";

// Leaves the optimising tier out of the page's engine, unless whoever started
// the till chose otherwise. Call before any other thread starts and before
// the web view starts its processes.
void leave_out_optimising_tier();

}  // namespace qpos::app
