#pragma once
// A scanner's keys held back from the web view and handed to the page in one
// run (platform/key_runs.hpp), for the page's key-run calls.
#include "platform/gtk/window_state.hpp"
#include "platform/host.hpp"

namespace qpos::platform {

// Holds the window's fast runs of keys while the page waits for them.
void hold_scanner_keys(WindowState& state);

// Waits for the next run, on the UI thread's next turn, from any thread.
void ask_key_run(WindowState& state, KeyRunDone done);

// Answers every waiting call (the held keys to the oldest), from any thread.
void stop_key_runs(WindowState& state);

// Answers every waiting call with none and forgets the held keys: the page
// went, or the window closes. On the UI thread.
void drop_key_runs(WindowState& state);

}  // namespace qpos::platform
