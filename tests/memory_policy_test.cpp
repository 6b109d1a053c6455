// The memory policy of the till's processes: large blocks on their own
// mappings, and the page's engine without its optimising tier.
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

// The option reaches the web view's processes through the environment they
// inherit; a choice made by whoever started the till stands.
TEST(MemoryPolicy, ThePageEngineLeavesOutItsOptimisingTierUnlessTold) {
  const std::string name(kOptimisingTierOption);
  struct Case {
    const char* set_before;  // nullptr: not set
    const char* expected;
  };
  for (const Case& c : {Case{nullptr, "false"}, Case{"true", "true"}, Case{"false", "false"}}) {
    if (c.set_before) {
      setenv(name.c_str(), c.set_before, 1);
    } else {
      unsetenv(name.c_str());
    }
    leave_out_optimising_tier();
    const char* now = std::getenv(name.c_str());
    ASSERT_NE(now, nullptr) << "set before: " << (c.set_before ? c.set_before : "nothing");
    EXPECT_STREQ(now, c.expected) << "set before: " << (c.set_before ? c.set_before : "nothing");
  }
  unsetenv(name.c_str());
}

}  // namespace
}  // namespace qpos::app
