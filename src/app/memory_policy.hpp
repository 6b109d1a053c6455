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

namespace qpos::app {

// Blocks of at least this many bytes get their own mapping.
inline constexpr std::size_t kOwnMappingBytes = 256 * 1024;

// Applies the policy to this process, unless whoever started the till set a
// threshold in GLIBC_TUNABLES. Call before any other thread starts.
void hand_large_buffers_back();

}  // namespace qpos::app
