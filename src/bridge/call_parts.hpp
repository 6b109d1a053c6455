#pragma once
// A long call the page sends in parts, one message a part, so that neither
// side stops for one message of megabytes: the parts are gathered here until
// the call itself names how many it sent. What is gathered is bounded: a
// page cannot make the shell grow without end.
#include <cstddef>
#include <string>
#include <string_view>

#include "bridge/held_replies.hpp"
#include "common/result.hpp"

namespace qpos::bridge {

// What one call's parts may take together: as much as the held replies may.
inline constexpr std::size_t kCallPartsLimit = kHeldRepliesLimit;

// "This call is too large for the till to take ({size}; at most 160 MB)."
std::string call_parts_limit_text(std::size_t size);

// The call under way; used from one thread.
class CallParts {
 public:
  // Adds the call's next part, or refuses (with call_parts_limit_text) when
  // the call would pass the limit, and then lets go of what came before.
  Result<void> add(std::string_view part);

  // The call's whole text when it came in `parts` parts, else a refusal;
  // either way nothing stays gathered.
  Result<std::string> take(std::size_t parts);

  // Lets go of what was gathered (a new page starts with nothing), answered
  // for the caller to free.
  std::string clear();

  std::size_t bytes() const { return text_.size(); }

 private:
  std::string text_;
  std::size_t parts_ = 0;
};

}  // namespace qpos::bridge
