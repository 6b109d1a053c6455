#include "platform/key_runs.hpp"

#include <algorithm>
#include <utility>

namespace qpos::platform {

KeyDecision KeyRunHolder::press(const KeyPress& key, bool listening, std::uint32_t lag_ms) {
  if (!listening) reset();
  // Unsigned: the X clock wraps, and a key timed before the last is not soon.
  const std::uint32_t gap = last_ ? key.time - *last_ : UINT32_MAX;
  const bool soon = gap <= kScanKeyGapMs;
  const bool joins = may_hold_ && soon;
  if (key.kind == KeyKind::shift) {
    // A scanner presses Shift for a capital inside its code: the character
    // held says which it was, and the page needs no Shift of its own.
    if (!joins) {
      std::erase(swallowed_, key.keycode);
      return {};
    }
    swallowed_.push_back(key.keycode);
    return {.hold = true};
  }
  last_ = key.time;
  if (joins && key.kind == KeyKind::printable) {
    held_.push_back({key.text, gap, lag_ms});
    ++characters_;
    swallowed_.push_back(key.keycode);
    return {.hold = true};
  }
  if (joins && key.kind == KeyKind::enter && characters_ >= kScanMinLength) {
    held_.push_back({"Enter", gap, lag_ms});
    characters_ = 0;
    swallowed_.push_back(key.keycode);
    return {.hold = true, .run = take()};
  }
  // The key goes to the web view, and its release after it (a release
  // missed while the window had no focus leaves no key swallowed for good);
  // what was held goes to the page before it.
  std::erase(swallowed_, key.keycode);
  KeyDecision decision;
  if (holding()) decision.run = take();
  // Only a key after a pause begins a run the page is handed: one soon
  // after a key the web view still has may reach the page after its run.
  const bool starts_run = listening && key.kind == KeyKind::printable && !soon;
  may_hold_ = starts_run;
  characters_ = 0;
  lead_ = starts_run ? std::optional<std::string>(key.text) : std::nullopt;
  lead_time_ = key.time;
  return decision;
}

bool KeyRunHolder::release(std::uint16_t keycode) {
  const auto found = std::find(swallowed_.begin(), swallowed_.end(), keycode);
  if (found == swallowed_.end()) return false;
  swallowed_.erase(found);
  return true;
}

KeyRun KeyRunHolder::take() {
  KeyRun run{std::move(lead_), lead_time_, std::move(held_)};
  lead_.reset();
  held_.clear();
  return run;
}

void KeyRunHolder::reset() {
  last_.reset();
  may_hold_ = false;
  lead_.reset();
  held_.clear();
  characters_ = 0;
}

}  // namespace qpos::platform
