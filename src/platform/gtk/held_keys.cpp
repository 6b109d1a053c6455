#include "platform/gtk/held_keys.hpp"

#include <gdk/gdkkeysyms.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/gtk/ui_thread.hpp"

namespace qpos::platform {

namespace {

// A run is handed over once no key has come for this long: a scanner's keys
// come a few milliseconds apart, and a person's quick keys wait no longer.
// The page's scan router (SHELL_QUIET_MS) waits this long, and the scan gap,
// for a scanner's next keys before it types a short run as a person's.
constexpr guint kQuietMs = 30;

constexpr guint kCommandModifiers =
    GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK | GDK_HYPER_MASK;

KeyPress key_press_of(const GdkEventKey* event) {
  KeyPress key;
  key.time = event->time;
  key.keycode = event->hardware_keycode;
  const bool command = (event->state & kCommandModifiers) != 0;
  switch (event->keyval) {
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
      key.kind = KeyKind::shift;
      return key;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      key.kind = command ? KeyKind::other : KeyKind::enter;
      return key;
    default:
      break;
  }
  const gunichar character = gdk_keyval_to_unicode(event->keyval);
  if (command || character == 0 || !g_unichar_isprint(character)) return key;
  char utf8[6];
  key.text.assign(utf8, static_cast<std::size_t>(g_unichar_to_utf8(character, utf8)));
  key.kind = KeyKind::printable;
  return key;
}

void hand_over(WindowState& state, std::optional<KeyRun> run) {
  if (state.key_calls.empty()) return;
  KeyRunDone done = std::move(state.key_calls.front());
  state.key_calls.pop_front();
  done(std::move(run));
}

void stop_quiet_timer(WindowState& state) {
  if (state.key_quiet != 0) g_source_remove(state.key_quiet);
  state.key_quiet = 0;
}

gboolean on_quiet(gpointer data) {
  auto& state = *static_cast<WindowState*>(data);
  // Keys already queued for the window are not a pause: they come next.
  if (gdk_events_pending()) return G_SOURCE_CONTINUE;
  state.key_quiet = 0;
  if (state.key_runs.holding()) hand_over(state, state.key_runs.take());
  return G_SOURCE_REMOVE;
}

// Whether the key event being handled came from the display: only those
// are a keyboard's. The web view hands a key the page left unhandled back
// to the window (and WebDriver makes up its keys) by dispatching it itself;
// such a key must pass untouched, or the web view takes the next key for it.
bool from_display = false;

void on_display_event(GdkEvent* event, gpointer) {
  from_display = event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE;
  gtk_main_do_event(event);
  from_display = false;
}

// Runs before the web view's own handler: TRUE keeps the key from it.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto& state = *static_cast<WindowState*>(data);
  if (!from_display || event->send_event) return FALSE;
  // The X clock and the monotonic clock are one under Xorg and Xvfb; the
  // lag says how long the key waited for this window, for the benchmarks.
  const auto now_ms = static_cast<std::uint32_t>(g_get_monotonic_time() / 1000);
  const std::uint32_t lag = now_ms - event->time;
  KeyDecision decision =
      state.key_runs.press(key_press_of(event), !state.key_calls.empty(), lag < 60'000 ? lag : 0);
  // Handed over before a passed key reaches the web view, over the same
  // connection to the page, so the page reads them in this order.
  if (decision.run) hand_over(state, std::move(decision.run));
  stop_quiet_timer(state);
  if (state.key_runs.holding()) state.key_quiet = g_timeout_add(kQuietMs, on_quiet, &state);
  return decision.hold ? TRUE : FALSE;
}

gboolean on_key_release(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto& state = *static_cast<WindowState*>(data);
  if (!from_display) return FALSE;
  return state.key_runs.release(event->hardware_keycode) ? TRUE : FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) drop_key_runs(*static_cast<WindowState*>(data));
}

void answer_waiting(WindowState& state) {
  stop_quiet_timer(state);
  std::optional<KeyRun> held;
  if (state.key_runs.holding()) held = state.key_runs.take();
  state.key_runs.reset();
  // The first call waiting takes what was held; the others, nothing.
  hand_over(state, std::move(held));
  while (!state.key_calls.empty()) hand_over(state, std::nullopt);
}

}  // namespace

void hold_scanner_keys(WindowState& state) {
  gdk_event_handler_set(on_display_event, nullptr, nullptr);
  g_signal_connect(state.window, "key-press-event", G_CALLBACK(on_key_press), &state);
  g_signal_connect(state.window, "key-release-event", G_CALLBACK(on_key_release), &state);
  g_signal_connect(state.view, "load-changed", G_CALLBACK(on_load_changed), &state);
}

void ask_key_run(WindowState& state, KeyRunDone done) {
  auto owned = std::make_shared<KeyRunDone>(std::move(done));
  run_on_ui_thread([&state, owned] {
    if (state.channel.closing() || !state.window) {
      (*owned)(std::nullopt);
      return;
    }
    state.key_calls.push_back(std::move(*owned));
  });
}

void stop_key_runs(WindowState& state) {
  run_on_ui_thread([&state] { answer_waiting(state); });
}

void drop_key_runs(WindowState& state) {
  stop_quiet_timer(state);
  state.key_runs.reset();
  answer_waiting(state);
}

}  // namespace qpos::platform
