#pragma once
// The desktop's save dialog over the window, for the dialog service.
#include "platform/gtk/window_state.hpp"
#include "platform/host.hpp"

namespace qpos::platform {

// Shows the dialog on the UI thread's next turn, from any thread; `done`
// has the chosen path, none when cancelled, or why no dialog showed.
void ask_save_path(WindowState& state, SaveDialogRequest request, SaveDialogDone done);

// Answers every open dialog as cancelled.
void cancel_save_dialogs(WindowState& state);

}  // namespace qpos::platform
