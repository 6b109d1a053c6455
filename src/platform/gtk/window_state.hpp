#pragma once
// What the window's signal handlers reach; it lives on the stack of
// run_web_window, and only the UI thread touches it.
#include <glib.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <span>
#include <utility>
#include <vector>

#include "bridge/channel.hpp"
#include "platform/assets.hpp"
#include "platform/gtk/bench_probe.hpp"
#include "platform/gtk/crash_reload.hpp"
#include "platform/gtk/gobject.hpp"
#include "platform/gtk/ui_thread.hpp"
#include "platform/host.hpp"
#include "platform/key_runs.hpp"
#include "platform/web_view.hpp"

namespace qpos::platform {

struct WindowState {
  WindowState(std::span<const Asset> assets_, WebViewHandlers handlers_)
      : assets(assets_),
        handlers(std::move(handlers_)),
        channel(std::move(handlers.on_call), main_loop_thread()) {}

  std::span<const Asset> assets;
  WebViewHandlers handlers;  // its on_call has gone to the channel
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;
  GMainLoop* loop = nullptr;
  RunOutcome outcome;
  StallProbe probe;  // benchmark tooling
  CrashReload crashes;
  // Open save dialogs, answered as cancelled when the window closes.
  std::vector<GtkWidget*> dialogs;
  // The page's calls waiting for a run of held keys, oldest first; the run
  // being held; the timeout that hands it over once no key follows.
  std::deque<KeyRunDone> key_calls;
  KeyRunHolder key_runs;
  guint key_quiet = 0;
  // The reply of every call that answers nothing, made once: making a
  // JavaScript value costs more than all the rest of such a call on this
  // side.
  GObjectPtr<JSCValue> null_reply;
  bridge::Channel channel;  // last: its worker finishes its jobs before the state goes
};

}  // namespace qpos::platform
