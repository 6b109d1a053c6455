/*
 * Fixes glibc's mapping threshold through mallopt and passes the script engine its options through
 * the environment, giving way in both to settings already there.
 */
#include "app/memory_policy.hpp"

#include <malloc.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace qpos::app {

namespace {

constexpr std::string_view kTunablesVariable = "GLIBC_TUNABLES";
constexpr std::string_view kThresholdTunable = "glibc.malloc.mmap_threshold";

}  // namespace

void hand_large_buffers_back() {
  const char* existing = std::getenv(std::string(kTunablesVariable).c_str());
  // A threshold chosen by whoever started the till stands.
  if (existing && std::string_view(existing).find(kThresholdTunable) != std::string_view::npos) {
    return;
  }
  // Setting the threshold also switches off glibc's own adjustment of it, so freeing a large block
  // no longer raises it.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingBytes));
}

void tune_page_engine() {
  for (const EngineOption& option : kPageEngineOptions) {
    setenv(std::string(option.name).c_str(), std::string(option.value).c_str(),
           /*overwrite=*/0);
  }
}

}  // namespace qpos::app
