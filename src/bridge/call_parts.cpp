#include "bridge/call_parts.hpp"

#include <utility>

#include "bridge/held_replies.hpp"

namespace qpos::bridge {

std::string call_parts_limit_text(std::size_t size) {
  return "This call is too large for the till to take (" + megabytes(size) + "; at most " +
         megabytes(kCallPartsLimit) + ").";
}

Result<void> CallParts::add(std::string_view part) {
  if (part.size() > kCallPartsLimit - text_.size()) {
    const std::size_t size = text_.size() + part.size();
    clear();
    return fail(call_parts_limit_text(size));
  }
  text_ += part;
  ++parts_;
  return {};
}

Result<std::string> CallParts::take(std::size_t parts) {
  const bool whole = parts > 0 && parts == parts_;
  std::string text = clear();
  if (!whole) return fail("invalid request: the call's parts did not all arrive");
  return text;
}

std::string CallParts::clear() {
  parts_ = 0;
  return std::exchange(text_, {});
}

}  // namespace qpos::bridge
