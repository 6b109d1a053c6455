// The memory policy of the till's processes: large blocks on their own
// mappings, and the options the page's engine inherits.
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

// Each option reaches the web view's processes through the environment they
// inherit; a value set by whoever started the till stands.
TEST(MemoryPolicy, ThePageEngineGetsItsOptionsUnlessTheyWereSet) {
  const EngineOption chosen = kPageEngineOptions.front();
  const std::string chosen_name(chosen.name);
  for (const EngineOption& option : kPageEngineOptions) unsetenv(std::string(option.name).c_str());
  setenv(chosen_name.c_str(), "123", 1);

  tune_page_engine();

  EXPECT_STREQ(std::getenv(chosen_name.c_str()), "123") << "a value set before stands";
  for (const EngineOption& option : kPageEngineOptions) {
    if (option.name == chosen.name) continue;
    const std::string name(option.name);
    const char* now = std::getenv(name.c_str());
    ASSERT_NE(now, nullptr) << name;
    EXPECT_EQ(std::string_view(now), option.value) << name;
  }
  for (const EngineOption& option : kPageEngineOptions) unsetenv(std::string(option.name).c_str());
}

}  // namespace
}  // namespace qpos::app
