#pragma once
// Semantic versions ("0.1.18", "1.0.0-rc.1+build.5") and their precedence.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qpos::services::updater {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
};

// A leading "v" is accepted; build metadata after "+" is ignored.
std::optional<SemVer> parse_semver(std::string_view text);

// <0, 0, >0 as a has lower, equal or higher precedence than b.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace qpos::services::updater
