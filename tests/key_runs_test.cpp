/*
 * Plays short scripts of key presses and releases through a KeyRunHolder and compares what became
 * of each with an expected trace. key_press turns an event's name and time into a KeyPress, play
 * feeds it to a new holder, and shown renders a handed-over run as text for that trace. Two
 * further tests call the holder directly, for the times a run carries and for what outlives a
 * reset. Event times are given in the scripts, so the table's result does not depend on how fast
 * the test runs.
 */
#include "platform/key_runs.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using qpos::platform::KeyKind;
using qpos::platform::KeyPress;
using qpos::platform::KeyRun;
using qpos::platform::KeyRunHolder;

// One event of a script: "8@1000" a key pressed at 1000 ms ("Enter",
// "Shift" and "Tab" by name, "^a" for Ctrl+A), "/8" its release, "quiet" no
// key for a while (the window hands the run over), "deaf" and "listen" the
// page stops or starts waiting for runs.
struct Script {
  const char* what;
  std::vector<std::string> events;
  // Per event: "p" passed to the web view, "h" held, "s" a release
  // swallowed, "-" nothing; a run handed to the page follows in brackets:
  // [lead|key+gap ...].
  std::string trace;
};

// The keycode need only match between a press and its release within one script. It is the name's
// first character, so "2" is 50 in ASCII, the same as Shift here: a script using both could not
// tell their releases apart.
KeyPress key_press(const std::string& name, std::uint32_t time) {
  KeyPress key;
  key.time = time;
  key.keycode = static_cast<std::uint16_t>(name == "Shift" ? 50 : name[0]);
  if (name == "Enter") {
    key.kind = KeyKind::enter;
  } else if (name == "Shift") {
    key.kind = KeyKind::shift;
  } else if (name.size() == 1) {
    key.kind = KeyKind::printable;
    key.text = name;
  }
  return key;  // "Tab", "^a": other keys
}

// A run without a lead shows nothing before the bar, as in "[|3+2 4+2 Enter+2]", which tells it
// from one whose first key already went to the web view.
std::string shown(const KeyRun& run) {
  std::ostringstream out;
  out << "[" << run.lead.value_or("") << "|";
  for (std::size_t i = 0; i < run.keys.size(); ++i) {
    out << (i ? " " : "") << run.keys[i].key << "+" << run.keys[i].gap_ms;
  }
  out << "]";
  return out.str();
}

// Each call has its own holder, so no script inherits keys from another. The events must not be
// empty, because the last step removes a trailing space.
std::string play(const std::vector<std::string>& events) {
  KeyRunHolder holder;
  bool listening = true;
  std::string trace;
  for (const std::string& event : events) {
    if (event == "deaf" || event == "listen") {
      // The holder is not told of the change here; it learns of it from the flag passed with the
      // next press.
      listening = event == "listen";
      trace += "-";
    } else if (event == "quiet") {
      // A quiet spell with nothing held gives a plain "-", so a script can also show that an
      // earlier key already handed the run over.
      trace += holder.holding() ? "-" + shown(holder.take()) : "-";
    } else if (event[0] == '/') {
      // Releases are matched by keycode alone, so the time given here does not matter.
      trace += holder.release(key_press(event.substr(1), 0).keycode) ? "s" : "p";
    } else {
      const auto at = event.find('@');
      const auto decision =
          holder.press(key_press(event.substr(0, at), std::stoul(event.substr(at + 1))), listening);
      // The letter tells the fate of this key, the brackets what was handed over on its press.
      // "h[...]" ends with the key itself, while in "p[...]" the run holds only the keys before
      // it.
      trace += decision.hold ? "h" : "p";
      if (decision.run) trace += shown(*decision.run);
    }
    trace += " ";
  }
  trace.pop_back();
  return trace;
}

// Gaps count from the previous key in the run, so a dropped Shift leaves no mark: b at 1002, Shift
// at 1003 and C at 1004 give "C+2". Across the clock's wrap, 4294967290 to 1 is 7 ms. Enter is
// held after three held characters (9, 6, 4) but passes after two (2, 3).
TEST(KeyRunHolder, HoldsAScannersRunAndHandsItOverAsOne) {
  const Script scripts[] = {
      {"a scan: its first key passes, the rest and Enter go in one run",
       {"8@1000", "9@1002", "6@1004", "4@1006", "Enter@1008"},
       "p h h h h[8|9+2 6+2 4+2 Enter+2]"},
      {"releases of held keys are swallowed, the first key's is not",
       {"8@1000", "/8", "9@1002", "/9", "6@1004", "/6", "4@1006", "/4", "Enter@1008", "/Enter"},
       "p p h s h s h s h[8|9+2 6+2 4+2 Enter+2] s"},
      {"codes back to back: the next code's keys join a run of their own",
       {"1@1000", "2@1002", "3@1004", "4@1006", "Enter@1008", "5@1010", "6@1012", "7@1014",
        "8@1016", "Enter@1018"},
       "p h h h h[1|2+2 3+2 4+2 Enter+2] h h h h h[|5+2 6+2 7+2 8+2 Enter+2]"},
      {"a capital's Shift inside the run is held and dropped, its release swallowed",
       {"a@1000", "b@1002", "Shift@1003", "C@1004", "/Shift", "d@1006", "Enter@1008"},
       "p h h h s h h[a|b+2 C+2 d+2 Enter+2]"},
      {"Shift before the run's first key passes",
       {"Shift@1000", "A@1001", "/Shift", "/A"},
       "p p p p"},
      {"a gap of 20 ms still joins, 21 ms does not",
       {"1@1000", "2@1020", "3@1041", "quiet"},
       "p h p[1|2+20] -"},
      {"a held key pressed again later is the web view's, its release too",
       {"1@1000", "2@1002", "quiet", "2@1500", "/2"},
       "p h -[1|2+2] p p"},
      {"a person's fast rollover is handed over when no key follows",
       {"a@1000", "s@1012", "quiet", "d@1100"},
       "p h -[a|s+12] p"},
      {"keys after a quiet hand-over still join, without a first key of their own",
       {"1@1000", "2@1002", "quiet", "3@1004", "4@1006", "Enter@1008"},
       "p h -[1|2+2] h h h[|3+2 4+2 Enter+2]"},
      {"a non-printable key hands the run over first and then passes",
       {"1@1000", "2@1002", "3@1004", "Tab@1006", "4@1008"},
       "p h h p[1|2+2 3+2] p"},
      {"a Ctrl combination does not join",
       {"1@1000", "2@1002", "^a@1004", "3@1006"},
       "p h p[1|2+2] p"},
      {"an Enter after too few held characters passes, the run first",
       {"1@1000", "2@1002", "3@1004", "Enter@1006"},
       "p h h p[1|2+2 3+2]"},
      {"a key timed before the last (another keyboard's clock) does not join",
       {"1@1000", "2@990", "3@992"},
       "p p h"},
      {"the X clock wrapping round keeps the run",
       {"1@4294967290", "2@1", "3@5", "4@9", "Enter@12"},
       "p h h h h[1|2+7 3+4 4+4 Enter+3]"},
      {"a scanner's keys stamped in one millisecond, a key twice among them",
       {"L@1000", "Shift@1000", "O@1000", "Shift@1000", "O@1000", "Shift@1000", "S@1000",
        "Enter@1000"},
       "p h h h h h h h[L|O+0 O+0 S+0 Enter+0]"},
      {"a page that is not listening gets every key",
       {"deaf", "1@1000", "2@1002", "3@1004", "4@1006", "Enter@1008"},
       "- p p p p p"},
      {"listening starts inside a run: its keys keep passing until a pause",
       {"deaf", "1@1000", "listen", "2@1002", "3@1004", "4@1100", "5@1102", "quiet"},
       "- p - p p p h -[4|5+2]"},
      {"a character soon after a key that is not one passes, and so do the keys after it",
       {"Tab@1000", "a@1005", "b@1007"},
       "p p p"},
      {"a page that stops listening mid-run gets the next keys",
       {"1@1000", "2@1002", "deaf", "3@1004"},
       "p h - p"},
  };
  // A mismatch does not stop the loop, so one run of the test reports every failing script by its
  // description.
  for (const Script& script : scripts) EXPECT_EQ(play(script.events), script.trace) << script.what;
}

TEST(KeyRunHolder, TellsWhenTheLeadCameAndHowLongTheWindowTookToGetToEachKey) {
  KeyRunHolder holder;
  holder.press(key_press("1", 1000), true, 0);
  // The last argument comes back as the key's lag_ms, separate from the 2 ms gap between the two
  // key times.
  holder.press(key_press("2", 1002), true, 3);
  const auto run = holder.take();
  EXPECT_EQ(run.lead_time, 1000U);
  ASSERT_EQ(run.keys.size(), 1U);
  EXPECT_EQ(run.keys[0].lag_ms, 3U);
}

TEST(KeyRunHolder, ResetForgetsTheRunButStillSwallowsReleasesOfHeldKeys) {
  KeyRunHolder holder;
  holder.press(key_press("1", 1000), true);
  EXPECT_TRUE(holder.press(key_press("2", 1002), true).hold);
  holder.reset();
  EXPECT_FALSE(holder.holding());
  // This key comes only 2 ms after the last and would have joined the run; after the reset it
  // passes like a first key.
  EXPECT_FALSE(holder.press(key_press("3", 1004), true).hold);
  // The first release uses up the record of the held key, so a second one for the same keycode
  // goes to the web view.
  EXPECT_TRUE(holder.release(key_press("2", 0).keycode));
  EXPECT_FALSE(holder.release(key_press("2", 0).keycode));
}

}  // namespace
