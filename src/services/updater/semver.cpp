/*
 * Reads version texts into numbers and pre-release identifiers, and ranks two of them by
 * semantic-version precedence. Parsing cuts the text from the right, build metadata first, then
 * the pre-release, and leaves the three-number core. The comparison relies on what parsing has
 * refused, such as leading zeros in numeric identifiers.
 */
#include "services/updater/semver.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace qpos::services::updater {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Accepts "0" but not "01", and refuses a value that does not fit in 64 bits.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Empty parts are kept: "1..2" gives three parts and an empty text gives one, so callers can
// refuse a stray dot or a bare "1.0.0-".
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(),
                                   [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // Cut off before the search for "-", since build metadata may hold one itself: "1.0.0+a-b" has
  // no pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto part : split(text.substr(plus + 1), '.')) {
      if (!is_identifier(part)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  SemVer version;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      if (!is_identifier(part) || (all_digits(part) && !number(part))) return std::nullopt;
      version.pre_release.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  // A release ranks above any of its pre-releases.
  if (a.pre_release.empty() != b.pre_release.empty()) return a.pre_release.empty() ? 1 : -1;
  if (a.pre_release.empty()) return 0;
  const std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& x = a.pre_release[i];
    const auto& y = b.pre_release[i];
    const bool x_num = all_digits(x), y_num = all_digits(y);
    if (x_num && y_num) {
      // Numeric identifiers compare as numbers: longer (no leading zeros) is larger.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      // With equal lengths, text order is number order.
      if (x != y) return x < y ? -1 : 1;
    } else if (x_num != y_num) {
      // A numeric identifier ranks below a textual one: 1.0.0-1 comes before 1.0.0-rc.
      return x_num ? -1 : 1;
    } else if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  // All shared identifiers are equal, so the longer list ranks higher: rc comes before rc.1.
  if (a.pre_release.size() == b.pre_release.size()) return 0;
  return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

}  // namespace qpos::services::updater
