#pragma once
// The GTK main loop as the thread the window's state lives on.
#include <functional>

#include "bridge/channel.hpp"

namespace qpos::platform {

// Runs `job` on the UI thread's next turn, whichever thread asks. Never
// runs it at once on the asking thread, as g_main_context_invoke does when
// no loop runs: the window's state is reached only from the UI thread.
void run_on_ui_thread(std::function<void()> job);

// The main loop as the channel's UI thread.
bridge::UiThread main_loop_thread();

}  // namespace qpos::platform
