/*
 * Gathers one long call's parts unjoined while counting their bytes against a limit, then hands
 * the list over so that the costly join can happen elsewhere.
 */
#include "bridge/call_parts.hpp"

#include <utility>

#include "bridge/held_replies.hpp"

namespace qpos::bridge {

MessageText owned_text(std::string text) {
  // The returned pointer shares ownership of the string it points into, so the bytes live as long
  // as some copy of the MessageText.
  auto owned = std::make_shared<std::string>(std::move(text));
  return MessageText{std::shared_ptr<const char>(owned, owned->data()), owned->size()};
}

std::string call_parts_limit_text(std::size_t size) {
  return "This call is too large for the till to take (" + megabytes(size) + "; at most " +
         megabytes(kCallPartsLimit) + ").";
}

std::string GatheredCall::joined() const {
  std::string text;
  text.reserve(bytes);
  for (const MessageText& part : parts) text += part.view();
  return text;
}

Result<void> CallParts::add(MessageText part) {
  // call_.bytes never passes the limit, so this subtraction cannot wrap.
  if (part.size > kCallPartsLimit - call_.bytes) {
    const std::size_t size = call_.bytes + part.size;
    clear();
    return fail(call_parts_limit_text(size));
  }
  call_.bytes += part.size;
  call_.parts.push_back(std::move(part));
  return {};
}

Result<GatheredCall> CallParts::take(std::size_t parts) {
  const bool whole = parts > 0 && parts == call_.parts.size();
  // Emptied before the test's outcome is used, so a wrong count cannot leave parts for the next
  // call.
  GatheredCall call = clear();
  if (!whole) return fail("invalid request: the call's parts did not all arrive");
  return call;
}

GatheredCall CallParts::clear() { return std::exchange(call_, {}); }

}  // namespace qpos::bridge
