#pragma once
// Holds a barcode scanner's keys back from the web view and hands them to the
// page as one run: the web view takes key events one at a time, each waiting
// for the page to answer the one before, and a code's keys queued behind each
// other. The page's scan router still decides what a run is (a scan, or a
// person's quick keys); this only spares the keys the trip. Used from one
// thread; the window classifies its key events and acts on the answers.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qpos::platform {

// The longest gap between two keys held in one run, by the key events' own
// times (the X server's clock), as the page's scan router reads a burst.
inline constexpr std::uint32_t kScanKeyGapMs = 20;
// The fewest characters a scan carries before its Enter: an Enter is held
// only after at least this many held characters, so the page reads it as a
// scan's end (an Enter the page would pass on must reach it as a real key).
inline constexpr std::size_t kScanMinLength = 3;

enum class KeyKind {
  printable,  // types a character: no Ctrl, Alt or Super
  enter,      // Enter, either key, with no Ctrl, Alt or Super
  shift,      // either Shift key
  other,      // anything else: moves, functions, Ctrl combinations
};

struct KeyPress {
  KeyKind kind = KeyKind::other;
  std::string text;        // what a printable key types (UTF-8)
  std::uint32_t time = 0;  // the event's own time, in milliseconds
  std::uint16_t keycode = 0;
};

struct HeldKey {
  std::string key;           // the character, or "Enter"
  std::uint32_t gap_ms = 0;  // from the key before it
  std::uint32_t lag_ms = 0;  // from the key's own time to the window holding it
};

// What the page is handed: the held keys, and the key that began the run
// and went to the web view as usual, when one did (the page waits for it
// before it reads the rest).
struct KeyRun {
  std::optional<std::string> lead;
  std::uint32_t lead_time = 0;  // the lead's own time, when there is one
  std::vector<HeldKey> keys;
};

struct KeyDecision {
  bool hold = false;  // keep the key from the web view
  // The run to hand the page now: ended by this Enter, or by this key, which
  // then goes to the web view after it.
  std::optional<KeyRun> run;
};

class KeyRunHolder {
 public:
  // A key press; `listening` when the page waits for runs. `lag_ms` is how
  // long after its own time the window got to it.
  KeyDecision press(const KeyPress& key, bool listening, std::uint32_t lag_ms = 0);
  // A key release: true when its press was held, so the web view never
  // sees it either.
  bool release(std::uint16_t keycode);
  // The run held so far, handed over (no key came for a while); keys that
  // follow in time still join a run of their own.
  KeyRun take();
  bool holding() const { return !held_.empty(); }
  // Forgets the run (the page went, or stopped listening): the next key
  // starts afresh.
  void reset();

 private:
  std::optional<std::uint32_t> last_;  // the time of the last key but Shift
  // Whether the next quick key may be held: the run's first key went to the
  // web view while the page listened, or the run's keys are being held.
  bool may_hold_ = false;
  std::optional<std::string> lead_;  // the key the run began with, passed on
  std::uint32_t lead_time_ = 0;
  std::vector<HeldKey> held_;
  std::size_t characters_ = 0;            // held since the run began or its last Enter
  std::vector<std::uint16_t> swallowed_;  // keys whose press was held
};

}  // namespace qpos::platform
