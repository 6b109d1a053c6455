// The Linux backend of the window: GTK 3 and WebKitGTK. This file builds
// the window and runs it; the folder's other files each serve one job: the
// page's messages (script_messages), the asset scheme, the navigation
// policy, the save dialog, a scanner's held keys, automation, crash reload
// and the bench probe.

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/gpu_probe.hpp"
#include "platform/gtk/asset_scheme.hpp"
#include "platform/gtk/automation.hpp"
#include "platform/gtk/bench_probe.hpp"
#include "platform/gtk/crash_reload.hpp"
#include "platform/gtk/gobject.hpp"
#include "platform/gtk/held_keys.hpp"
#include "platform/gtk/navigation_policy.hpp"
#include "platform/gtk/save_dialog.hpp"
#include "platform/gtk/script_messages.hpp"
#include "platform/gtk/ui_thread.hpp"
#include "platform/gtk/window_state.hpp"
#include "platform/web_view.hpp"

namespace qpos::platform {

namespace {

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer) {
  if (!(event->state & GDK_CONTROL_MASK)) return FALSE;
  switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_minus:
    case GDK_KEY_0:
    case GDK_KEY_KP_Add:
    case GDK_KEY_KP_Subtract:
    case GDK_KEY_KP_0:
      return TRUE;  // no page zoom from the keyboard
    default:
      return FALSE;
  }
}

gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer) {
  return (event->state & GDK_CONTROL_MASK) ? TRUE : FALSE;  // no zoom from the wheel
}

void on_window_destroyed(GtkWidget*, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  state->window = nullptr;
  g_main_loop_quit(state->loop);
}

// window.close() and the end of an automation session close the window.
void on_view_close(WebKitWebView*, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  if (state->window) gtk_widget_destroy(state->window);
}

// Checks that a display can be opened; the error text names the display.
Result<void> open_display() {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return fail(std::string("cannot open display: ") +
                (display ? display : "(DISPLAY is not set)"));
  }
  return {};
}

// A web context with its storage under `options.data_dir` that serves the
// shell's own scheme from the asset table.
GObjectPtr<WebKitWebContext> make_web_context(const WebViewOptions& options, WindowState& state) {
  const std::string data_dir = (options.data_dir / "data").string();
  const std::string cache_dir = (options.data_dir / "cache").string();
  GObjectPtr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  GObjectPtr<WebKitWebContext> context(
      webkit_web_context_new_with_website_data_manager(data_manager.get()));
  serve_app_scheme(context.get(), state.assets);
  if (options.automation) allow_automation(context.get(), &state.view);
  return context;
}

// The page's message handlers and the script added to the application's pages.
GObjectPtr<WebKitUserContentManager> make_content_manager(const WebViewOptions& options,
                                                          WindowState& state) {
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  register_call_handlers(content.get(), state);
  if (options.bench_echo) register_bench_echo(content.get(), state.probe);
  if (!options.page_script.empty()) {
    const std::string allow = std::string(kOrigin) + "/*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(options.page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
  }
  return content;
}

// The web view, owned by the window once packed.
WebKitWebView* make_view(const WebViewOptions& options, WindowState& state) {
  GObjectPtr<WebKitWebContext> context = make_web_context(options, state);
  GObjectPtr<WebKitUserContentManager> content = make_content_manager(options, state);
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), options.developer_tools);
  webkit_settings_set_javascript_can_access_clipboard(settings.get(), TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  // Without a GPU, accelerated compositing draws through a software GL
  // rasteriser, which costs a cashier's keystroke a frame or more; drawing
  // without compositing is then the faster path and holds less memory.
  if (!has_gpu_render_node()) {
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                            "user-content-manager", content.get(), "settings",
                                            settings.get(), "is-controlled-by-automation",
                                            options.automation ? TRUE : FALSE, nullptr));
  keep_to_app_pages(view, state.handlers.open_external);
  g_signal_connect(view, "scroll-event", G_CALLBACK(on_scroll), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), &state);
  forget_each_page(view, state);
  reload_after_crashes(view, state.crashes);
  return view;
}

GtkWidget* make_window(const WindowSpec& spec, WindowState& state) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
  gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
  if (spec.icon_rgba.size() == 16 * 16 * 4) {
    GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_data(spec.icon_rgba.data(), GDK_COLORSPACE_RGB,
                                                        TRUE, 8, 16, 16, 16 * 4, nullptr, nullptr));
    gtk_window_set_icon(GTK_WINDOW(window), icon.get());
  }
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), &state);
  return window;
}

// Points the host's exit, restart, save dialog and held keys at this window.
void lend_to_host(WindowState& state, Host& host) {
  host.exit = [&state](int code) {
    state.outcome.exit_code = code;
    run_on_ui_thread([loop = state.loop] { g_main_loop_quit(loop); });
  };
  host.restart = [&state]() -> Result<void> {
    state.outcome.restart = true;
    run_on_ui_thread([loop = state.loop] { g_main_loop_quit(loop); });
    return {};
  };
  host.save_dialog = [&state](SaveDialogRequest request, SaveDialogDone done) {
    ask_save_path(state, std::move(request), std::move(done));
  };
  host.next_key_run = [&state](KeyRunDone done) { ask_key_run(state, std::move(done)); };
  host.stop_key_runs = [&state] { stop_key_runs(state); };
}

// The window goes only once no reply can reach it (bridge::Channel::close):
// open save dialogs are answered as cancelled, the calls waiting for held
// keys with none, and the services asked to finish.
void finish_calls(WindowState& state) {
  state.channel.close([&state] {
    cancel_save_dialogs(state);
    drop_key_runs(state);
    if (state.handlers.on_closing) state.handlers.on_closing();
  });
}

}  // namespace

Result<RunOutcome> run_web_window(const WindowSpec& spec, const WebViewOptions& options,
                                  std::span<const Asset> assets, WebViewHandlers handlers,
                                  Host& host) {
  if (auto display = open_display(); !display) return std::move(display).error();
  if (options.bench_marks) print_bench_mark("display");

  WindowState state(assets, std::move(handlers));
  std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop(g_main_loop_new(nullptr, FALSE),
                                                                &g_main_loop_unref);
  state.loop = loop.get();
  state.view = make_view(options, state);
  state.window = make_window(spec, state);
  gtk_container_add(GTK_CONTAINER(state.window), GTK_WIDGET(state.view));
  hold_scanner_keys(state);

  const Host windowless = host;  // restored below: the window's own reach `state`
  lend_to_host(state, host);
  const std::string start = std::string(kOrigin) + options.start_path;
  webkit_web_view_load_uri(state.view, start.c_str());
  gtk_widget_show_all(state.window);
  gtk_widget_grab_focus(GTK_WIDGET(state.view));
  g_main_loop_run(loop.get());
  finish_calls(state);

  if (state.window) gtk_widget_destroy(state.window);
  stop_stall_probe(state.probe);
  host = windowless;
  return state.outcome;
}

}  // namespace qpos::platform
