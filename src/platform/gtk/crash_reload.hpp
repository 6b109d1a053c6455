#pragma once
// A page whose process ended (a crash in the drawing libraries, the system
// out of memory) leaves an empty window that answers nothing; loading it
// again brings the till back at its start, with everything it had stored.
// A page that keeps ending at once is left alone rather than loaded in a loop.
#include <glib.h>
#include <webkit2/webkit2.h>

namespace qpos::platform {

// When the page last came back after its process ended, and how often in a
// row it did so soon after the one before.
struct CrashReload {
  gint64 last_restart_us = 0;
  int quick_restarts = 0;
};

void reload_after_crashes(WebKitWebView* view, CrashReload& crashes);

}  // namespace qpos::platform
