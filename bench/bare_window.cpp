// The page benchmarks' baseline window: one GTK window with one WebKitGTK
// web view showing a one-line page from a custom scheme, set up the way the
// till sets up its own (secure, CORS-enabled scheme, a data directory, a
// script message handler with reply), and nothing else.
//
// A script added at document start posts "mark:first-frame" once the first
// frame that shows the page's one line is painted; the window prints "qpos-bench-mark
// {CLOCK_MONOTONIC ns} first-frame", as the till does with --bench-echo, and exits, or with
// --idle stays open until it is ended (the memory baseline). It marks "main",
// "display" (opened) and "document" (read) on the way, as the till does.
//
// usage: qpos_bare_window DATA_DIR [--idle]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/gpu_probe.hpp"
#include "platform/gtk/bench_probe.hpp"
#include "platform/gtk/gobject.hpp"

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"></head><body><p>Ready</p></body></html>";
// The first painted frame with the page's content: after the document is
// read (marked), the next animation frame, once its rendering task has
// ended: the first of a message and a zero timer posted from the callback,
// as the till's marks.
constexpr const char* kMarkScript =
    "document.addEventListener('DOMContentLoaded', () => {"
    " const post = (name) => window.webkit.messageHandlers.bare.postMessage('mark:' + name);"
    " post('document');"
    " requestAnimationFrame(() => {"
    "  let posted = false;"
    "  const once = () => { if (!posted) { posted = true; post('first-frame'); } };"
    "  const channel = new MessageChannel();"
    "  channel.port1.onmessage = once;"
    "  channel.port2.postMessage(null);"
    "  setTimeout(once); }); });";

using qpos::platform::GObjectPtr;
using qpos::platform::GString_;

struct State {
  bool idle = false;
  GMainLoop* loop = nullptr;
};

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  GObjectPtr<GInputStream> stream(
      g_memory_input_stream_new_from_data(kPage, static_cast<gssize>(std::strlen(kPage)), nullptr));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(std::strlen(kPage))));
  webkit_uri_scheme_response_set_content_type(response.get(), "text/html");
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* state = static_cast<State*>(data);
  GString_ text(jsc_value_to_string(message));
  const std::string_view name(text.get());
  if (name.starts_with("mark:")) {
    qpos::platform::print_bench_mark(text.get() + 5);
    if (!state->idle && name == "mark:first-frame") g_main_loop_quit(state->loop);
  }
  webkit_script_message_reply_return_value(reply, message);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qpos_bare_window DATA_DIR [--idle]\n");
    return 2;
  }
  qpos::platform::print_bench_mark("main");
  State state;
  state.idle = argc > 2 && std::string_view(argv[2]) == "--idle";
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "qpos_bare_window: cannot open display\n");
    return 1;
  }
  qpos::platform::print_bench_mark("display");
  const std::string data_dir = std::string(argv[1]) + "/data";
  const std::string cache_dir = std::string(argv[1]) + "/cache";
  GObjectPtr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  GObjectPtr<WebKitWebContext> context(
      webkit_web_context_new_with_website_data_manager(data_manager.get()));
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
  webkit_web_context_register_uri_scheme(context.get(), "bare", serve_page, nullptr, nullptr);

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  g_signal_connect(content.get(), "script-message-with-reply-received::bare",
                   G_CALLBACK(on_message), &state);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "bare",
                                                                         nullptr);
  WebKitUserScript* script =
      webkit_user_script_new(kMarkScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), script);
  webkit_user_script_unref(script);

  // The same drawing path as the till's window, so the comparison is of
  // what the till adds, not of how the frames are drawn.
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  if (!qpos::platform::has_gpu_render_node()) {
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                            "user-content-manager", content.get(), "settings",
                                            settings.get(), nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);  // the till's size
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop(g_main_loop_new(nullptr, FALSE),
                                                                &g_main_loop_unref);
  state.loop = loop.get();
  g_signal_connect_swapped(window, "destroy", G_CALLBACK(g_main_loop_quit), loop.get());
  webkit_web_view_load_uri(view, "bare://localhost/index.html");
  gtk_widget_show_all(window);
  g_main_loop_run(loop.get());
  return 0;
}
