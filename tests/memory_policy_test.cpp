// The allocator policy of the till's processes: large blocks on their own
// mappings, in this process and in the processes it starts.
#include "app/memory_policy.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace qpos::app {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizedAllocator = true;
#else
constexpr bool kSanitizedAllocator = false;
#endif
#else
constexpr bool kSanitizedAllocator = false;
#endif

// Keeps the compiler from leaving out an allocation nobody reads.
void keep(void* block) { asm volatile("" : : "r"(block) : "memory"); }

TEST(MemoryPolicy, TunablesForStartedProcessesKeepWhatWasThere) {
  const std::string own = "glibc.malloc.mmap_threshold=262144";
  struct Case {
    const char* existing;
    std::string expected;
  };
  const Case cases[] = {
      {nullptr, own},
      {"", own},
      {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:" + own},
      {"glibc.malloc.mmap_threshold=1048576", "glibc.malloc.mmap_threshold=1048576"},
      {"glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=65536",
       "glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=65536"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tunables_with_fixed_threshold(c.existing), c.expected)
        << (c.existing ? c.existing : "(unset)");
  }
}

// Freeing a block of tens of megabytes makes glibc raise its threshold, so
// later large blocks came from a thread's heap and stayed with the process
// once freed. Under the policy they keep their own mappings and go back.
TEST(MemoryPolicy, LargeBlocksGoBackToTheSystemAfterAHugeOneWasFreed) {
  if (kSanitizedAllocator) GTEST_SKIP() << "the sanitizer's allocator replaces glibc's";
  if (std::getenv("GLIBC_TUNABLES")) GTEST_SKIP() << "the test needs glibc's defaults";
  hand_large_buffers_back();

  void* huge = std::malloc(24 * 1024 * 1024);
  ASSERT_NE(huge, nullptr);
  std::memset(huge, 1, 24 * 1024 * 1024);
  keep(huge);
  std::free(huge);

  const auto mapped_before = mallinfo2().hblks;
  void* block = std::malloc(1024 * 1024);
  ASSERT_NE(block, nullptr);
  keep(block);
  EXPECT_EQ(mallinfo2().hblks, mapped_before + 1) << "a 1 MiB block has its own mapping";
  std::free(block);
  EXPECT_EQ(mallinfo2().hblks, mapped_before) << "and gives it back when freed";

  const char* tunables = std::getenv("GLIBC_TUNABLES");
  ASSERT_NE(tunables, nullptr);
  EXPECT_EQ(std::string(tunables), "glibc.malloc.mmap_threshold=262144")
      << "processes started from now on (the web view's) get the same policy";
}

}  // namespace
}  // namespace qpos::app
