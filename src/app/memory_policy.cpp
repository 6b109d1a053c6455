#include "app/memory_policy.hpp"

#include <malloc.h>

#include <cstdlib>
#include <string_view>

namespace qpos::app {

namespace {

constexpr std::string_view kTunablesVariable = "GLIBC_TUNABLES";
constexpr std::string_view kThresholdTunable = "glibc.malloc.mmap_threshold";

}  // namespace

std::string tunables_with_fixed_threshold(const char* existing) {
  const std::string_view current = existing ? existing : "";
  // A threshold chosen by whoever started the till stands.
  if (current.find(kThresholdTunable) != std::string_view::npos) return std::string(current);
  std::string tunables(current);
  if (!tunables.empty()) tunables += ':';
  tunables += std::string(kThresholdTunable) + "=" + std::to_string(kOwnMappingBytes);
  return tunables;
}

void hand_large_buffers_back() {
  const std::string variable(kTunablesVariable);
  const char* existing = std::getenv(variable.c_str());
  // glibc reads its tunables when a process starts: this process is told
  // directly, the processes it starts (the web view's) through the variable.
  if (!existing || std::string_view(existing).find(kThresholdTunable) == std::string_view::npos) {
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingBytes));
  }
  const std::string tunables = tunables_with_fixed_threshold(existing);
  setenv(variable.c_str(), tunables.c_str(), 1);
}

}  // namespace qpos::app
