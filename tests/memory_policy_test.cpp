// The allocator policy of the till's own process: large blocks on their own
// mappings.
#include "app/memory_policy.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>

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
}

}  // namespace
}  // namespace qpos::app
