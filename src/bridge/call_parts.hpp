#pragma once
// A long call the page sends in parts, one message a part, so that neither
// side stops for one message of megabytes: the parts are kept as the engine
// handed them over until the call itself names how many it sent, and joined
// off the UI thread. What is gathered is bounded: a page cannot make the
// shell grow without end.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/held_replies.hpp"
#include "common/result.hpp"

namespace qpos::bridge {

// A message's JSON text as the engine hands it over, without a copy; shared
// once it goes to the background thread.
struct MessageText {
  std::shared_ptr<const char> data;
  std::size_t size = 0;
  std::string_view view() const { return {data.get(), size}; }
};

// A message's text held by `text` itself.
MessageText owned_text(std::string text);

// What one call's parts may take together: as much as the held replies may.
inline constexpr std::size_t kCallPartsLimit = kHeldRepliesLimit;

// "This call is too large for the till to take ({size}; at most 160 MB)."
std::string call_parts_limit_text(std::size_t size);

// A call's parts in the order they came. Joining megabytes takes a while,
// so whoever takes the call joins them, off the UI thread.
struct GatheredCall {
  std::vector<MessageText> parts;
  std::size_t bytes = 0;

  std::string joined() const;
};

// The call under way; used from one thread.
class CallParts {
 public:
  // Keeps the call's next part, or refuses (with call_parts_limit_text)
  // when the call would pass the limit, and then lets go of what came before.
  Result<void> add(MessageText part);

  // The call's parts when it came in `parts` parts, else a refusal; either
  // way nothing stays gathered.
  Result<GatheredCall> take(std::size_t parts);

  // Lets go of what was gathered (a new page starts with nothing), answered
  // for the caller to free.
  GatheredCall clear();

  std::size_t bytes() const { return call_.bytes; }

 private:
  GatheredCall call_;
};

}  // namespace qpos::bridge
