/*
 * Reloads the view when its web process ends, and gives up once that has happened too often in
 * quick succession; the count lives in the caller's CrashReload.
 */
#include "platform/gtk/crash_reload.hpp"

#include <cstdio>

namespace qpos::platform {

namespace {

constexpr gint64 kQuickRestartUs = 30 * G_USEC_PER_SEC;
constexpr int kQuickRestartsAtMost = 3;

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* crashes = static_cast<CrashReload*>(data);
  const gint64 now = g_get_monotonic_time();
  const bool quick =
      crashes->last_restart_us != 0 && now - crashes->last_restart_us < kQuickRestartUs;
  // An end 30 seconds or more after the last one starts the count afresh. With ends 5 seconds
  // apart the count runs 0, 1, 2, 3: the first three reload the page, the fourth leaves it.
  crashes->quick_restarts = quick ? crashes->quick_restarts + 1 : 0;
  crashes->last_restart_us = now;
  const bool again = crashes->quick_restarts < kQuickRestartsAtMost;
  std::fprintf(stderr, "the page's process ended (%s); %s\n",
               reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crashed",
               again ? "loading the page again" : "it ended too often to load it again");
  if (again) webkit_web_view_reload(view);
}

}  // namespace

void reload_after_crashes(WebKitWebView* view, CrashReload& crashes) {
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &crashes);
}

}  // namespace qpos::platform
