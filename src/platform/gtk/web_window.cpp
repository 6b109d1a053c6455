// The Linux backend of the window: GTK 3 and WebKitGTK.

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <time.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/call_parts.hpp"
#include "bridge/held_replies.hpp"
#include "bridge/message.hpp"
#include "common/worker.hpp"
#include "platform/gpu_probe.hpp"
#include "platform/web_view.hpp"

namespace qpos::platform {

namespace {

constexpr const char* kHandlerName = "qpos";
// The page takes a long reply from here, one part a message.
constexpr const char* kReplyPartHandler = "qpos_reply";
// And sends a long call here, one part a message; the call itself then goes
// to kHandlerName as the number of its parts.
constexpr const char* kCallPartHandler = "qpos_part";
constexpr std::string_view kRequestShape = R"({"cmd", "args"})";

template <class T>
struct GObjectDeleter {
  void operator()(T* object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFreeDeleter>;

struct ScriptReplyDeleter {
  void operator()(WebKitScriptMessageReply* reply) const {
    webkit_script_message_reply_unref(reply);
  }
};
using ScriptReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ScriptReplyDeleter>;

// Messages at least this long are parsed off the UI thread: a catalogue
// refresh sends megabytes of statements, and the window must keep drawing.
constexpr std::size_t kParseOffThread = 64 * 1024;

// Long replies are held here and taken by the page as strings, one part a
// message: making, and handing over, one JavaScript value of a catalogue's
// 8 MB answer holds the UI thread for tens of milliseconds.
using bridge::kReplyInParts;

// The answer to calls that reach the window once it has begun to close.
constexpr const char* kClosingText = "The till is closing.";
// And to calls from a page the shell did not serve.
constexpr const char* kForeignPageText = "Calls are accepted only from the application's own pages";

// The benchmarks' UI-thread probe: a 1 ms timeout that notes how late it
// fires (the gap since its last firing, less 1 ms), so a benchmark can see
// how long the UI thread was kept busy.
struct StallProbe {
  guint source = 0;
  gint64 start_us = 0;
  gint64 last_us = 0;
  gint64 longest_us = 0;
  gint64 longest_end_us = 0;  // when the longest delay ended, after the start
};

// Everything the signal handlers reach; lives on the stack of run_web_window.
struct WindowState {
  std::span<const Asset> assets;
  WebViewHandlers handlers;
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;
  GMainLoop* loop = nullptr;
  RunOutcome outcome;
  StallProbe probe;  // benchmark tooling
  // When the page last came back after its process ended, and how often in
  // a row it did so soon after the one before.
  gint64 last_restart_us = 0;
  int quick_restarts = 0;
  // Messages handed to `background` and not yet dispatched (UI thread
  // only). While any is, later messages queue behind it, so calls are
  // dispatched in the order the page sent them.
  std::size_t parsing = 0;
  // Calls handed on whose reply has not yet come back to the UI thread
  // (UI thread only). The window does not go while any is owed: a reply
  // that came later would find it gone.
  std::size_t owed = 0;
  // Set once the main loop has ended: calls are refused, the services are
  // asked to finish, and the window waits for what it is owed.
  bool closing = false;
  // Open save dialogs, answered as cancelled when the window closes.
  std::vector<GtkWidget*> dialogs;
  // Long replies the page is taking (UI thread only); a page that goes away
  // leaves its own, which go with it.
  bridge::HeldReplies held;
  // The long call the page is sending in parts (UI thread only): turning a
  // message of megabytes into text here holds the UI thread for tens of
  // milliseconds, a part of it for one or two.
  bridge::CallParts incoming;
  // The reply of every call that answers nothing, made once (UI thread
  // only): making a JavaScript value costs more than all the rest of such
  // a call on this side.
  GObjectPtr<JSCValue> null_reply;
  // Parses long messages and frees long replies off the UI thread.
  Worker background;  // last: finishes its jobs before the state goes
};

// A reply travelling from a worker thread back to the UI thread.
struct PendingReply {
  ScriptReplyPtr reply;
  GObjectPtr<JSCContext> context;
  std::string text;
  WindowState* state = nullptr;
};

// Hands megabytes back to the system off the UI thread: it takes milliseconds.
void free_off_thread(Worker& background, std::string& text) {
  auto owned = std::make_shared<std::string>(std::move(text));
  background.post([owned]() mutable { owned.reset(); });
}

// Answers the page, on the UI thread: a string, or for a long reply
// {reply, parts}, the number under which the text is held and how many parts
// the page is to take. Once the window is closing, every call is answered
// as refused: its page is going, and so are the held replies.
gboolean deliver_reply(gpointer data) {
  std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
  WindowState& state = *pending->state;
  --state.owed;
  WebKitScriptMessageReply* reply = pending->reply.get();
  if (state.closing) pending->text = bridge::encode_bridge_reply(fail(kClosingText));
  JSCContext* context = pending->context.get();
  if (pending->text.size() < kReplyInParts) {
    GObjectPtr<JSCValue> value(jsc_value_new_string(context, pending->text.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
    return G_SOURCE_REMOVE;
  }
  auto ticket = state.held.hold(pending->text);
  if (!ticket) {
    // Refused as any call is, so the page's invoke rejects with the text.
    free_off_thread(state.background, pending->text);
    const std::string refusal = bridge::encode_bridge_reply(std::move(ticket).error());
    GObjectPtr<JSCValue> value(jsc_value_new_string(context, refusal.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
    return G_SOURCE_REMOVE;
  }
  GObjectPtr<JSCValue> marker(jsc_value_new_object(context, nullptr, nullptr));
  GObjectPtr<JSCValue> reply_number(
      jsc_value_new_number(context, static_cast<double>(ticket->number)));
  GObjectPtr<JSCValue> parts(jsc_value_new_number(context, static_cast<double>(ticket->parts)));
  jsc_value_object_set_property(marker.get(), "reply", reply_number.get());
  jsc_value_object_set_property(marker.get(), "parts", parts.get());
  webkit_script_message_reply_return_value(reply, marker.get());
  return G_SOURCE_REMOVE;
}

// Runs `function` on the UI thread's next turn, whichever thread asks. Never
// runs it at once on the asking thread, as g_main_context_invoke does when
// no loop runs: the window's state is reached only from the UI thread.
void run_on_ui_thread(GSourceFunc function, gpointer data) {
  g_idle_add_full(G_PRIORITY_DEFAULT, function, data, nullptr);
}

bool current_page_is_local(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri && is_app_uri(uri);
}

// A message's JSON text, as JavaScriptCore hands it over or as its parts
// were gathered; shared once it goes to the background thread.
struct MessageText {
  std::shared_ptr<char> data;
  std::size_t size = 0;
};

using ReadRequest = Result<bridge::BridgeRequest, bridge::RequestRefusal>;

ReadRequest parse_request(const MessageText& text) {
  return bridge::read_bridge_request(std::string_view(text.data.get(), text.size));
}

// Hands one read call to the dispatcher, on the UI thread.
void dispatch(WindowState& state, ReadRequest request, const bridge::Reply& answer) {
  if (!request) {
    answer(bridge::refusal_error(request.error(), kRequestShape));
    return;
  }
  // Moved, not copied: a catalogue refresh sends megabytes of arguments.
  state.handlers.on_call(std::move(request->command), std::move(request->args), true, answer);
}

// A call read on the background thread, on its way back to the UI thread.
struct ParsedCall {
  WindowState* state;
  ReadRequest request;
  bridge::Reply answer;
};

gboolean dispatch_parsed(gpointer data) {
  std::unique_ptr<ParsedCall> call(static_cast<ParsedCall*>(data));
  --call->state->parsing;
  if (call->state->closing) {
    call->answer(fail(kClosingText));
    return G_SOURCE_REMOVE;
  }
  dispatch(*call->state, std::move(call->request), call->answer);
  return G_SOURCE_REMOVE;
}

// Where a call's one reply goes: the page's reply handle and the JavaScript
// context of its message, in which the reply's value is made.
struct ReplyTarget {
  ScriptReplyPtr reply;
  GObjectPtr<JSCContext> context;
  WindowState* state = nullptr;
};

// Answers the page now: the caller is on the UI thread, the reply short and
// the window not closing. A string is never changed once made, so one value
// serves every null reply made in the same context.
void reply_now(ReplyTarget& target, const std::string& text) {
  --target.state->owed;
  if (text == bridge::kNullReply) {
    GObjectPtr<JSCValue>& value = target.state->null_reply;
    if (!value || jsc_value_get_context(value.get()) != target.context.get()) {
      value.reset(jsc_value_new_string(target.context.get(), text.c_str()));
    }
    webkit_script_message_reply_return_value(target.reply.get(), value.get());
    return;
  }
  GObjectPtr<JSCValue> value(jsc_value_new_string(target.context.get(), text.c_str()));
  webkit_script_message_reply_return_value(target.reply.get(), value.get());
}

// Replies go back on the UI thread whichever thread finished the work.
bridge::Reply reply_to(ReplyTarget target) {
  return [target = std::make_shared<ReplyTarget>(std::move(target))](const Result<Json>& result) {
    std::string text = bridge::encode_bridge_reply(result);
    // Most calls (the shell's own commands) answer on the UI thread before
    // their message handler returns: no hop through the main loop for them.
    const bool on_ui_thread = g_main_context_is_owner(nullptr);
    if (on_ui_thread && text.size() < kReplyInParts && !target->state->closing) {
      reply_now(*target, text);
      return;
    }
    auto pending = std::make_unique<PendingReply>();
    pending->reply = std::move(target->reply);
    pending->context = std::move(target->context);
    pending->text = std::move(text);
    pending->state = target->state;
    if (on_ui_thread) {
      deliver_reply(pending.release());
    } else {
      run_on_ui_thread(deliver_reply, pending.release());
    }
  };
}

// Reads a long call on the background thread; the calls after it queue
// behind it until it is dispatched.
void parse_off_thread(WindowState& state, MessageText text, const bridge::Reply& answer) {
  ++state.parsing;
  state.background.post([state = &state, text = std::move(text), answer]() mutable {
    auto parsed = std::make_unique<ParsedCall>(ParsedCall{state, parse_request(text), answer});
    text.data.reset();
    run_on_ui_thread(dispatch_parsed, parsed.release());
  });
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  webkit_script_message_reply_ref(reply);
  ReplyTarget target{ScriptReplyPtr(reply), GObjectPtr<JSCContext>(jsc_value_get_context(message)),
                     state};
  g_object_ref(target.context.get());
  ++state->owed;
  const bridge::Reply answer = reply_to(std::move(target));

  if (state->closing) {
    answer(fail(kClosingText));
    return TRUE;
  }
  if (!current_page_is_local(state->view)) {
    // A page the shell did not serve reaches neither commands nor services.
    answer(fail(kForeignPageText));
    return TRUE;
  }
  if (jsc_value_is_number(message)) {
    // A long call whose parts came before it: the number says how many.
    const double count = jsc_value_to_double(message);
    auto whole = state->incoming.take(count >= 1 ? static_cast<std::size_t>(count) : 0);
    if (!whole) {
      answer(std::move(whole).error());
      return TRUE;
    }
    auto owned = std::make_shared<std::string>(std::move(*whole));
    parse_off_thread(
        *state, MessageText{std::shared_ptr<char>(owned, owned->data()), owned->size()}, answer);
    return TRUE;
  }
  if (!jsc_value_is_string(message)) {
    answer(fail("invalid request: expected a JSON text"));
    return TRUE;
  }
  GString_ text(jsc_value_to_string(message));
  const std::size_t size = std::strlen(text.get());
  if (state->parsing == 0 && size < kParseOffThread) {
    dispatch(*state, bridge::read_bridge_request(std::string_view(text.get(), size)), answer);
    return TRUE;
  }
  parse_off_thread(*state, MessageText{std::shared_ptr<char>(text.release(), g_free), size},
                   answer);
  return TRUE;
}

// The next part of a long call: null once gathered, else the reply that
// refuses the call (the page then sends no more of it).
gboolean on_call_part(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                      gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  if (!current_page_is_local(state->view)) {
    webkit_script_message_reply_return_error_message(reply, kForeignPageText);
    return TRUE;
  }
  JSCContext* context = jsc_value_get_context(message);
  Result<void> added = fail(kClosingText);
  if (!state->closing && !jsc_value_is_string(message)) {
    added = fail("invalid request: expected a JSON text");
  } else if (!state->closing) {
    GString_ part(jsc_value_to_string(message));
    added = state->incoming.add(part.get());
  }
  if (!added) {
    std::string gathered = state->incoming.clear();
    free_off_thread(state->background, gathered);
    const std::string refusal = bridge::encode_bridge_reply(std::move(added).error());
    GObjectPtr<JSCValue> value(jsc_value_new_string(context, refusal.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
    return TRUE;
  }
  GObjectPtr<JSCValue> null_value(jsc_value_new_null(context));
  webkit_script_message_reply_return_value(reply, null_value.get());
  return TRUE;
}

// The next part of a held reply, the page naming the reply by its number.
// The last part lets go of the text.
gboolean on_reply_part(WebKitUserContentManager*, JSCValue* message,
                       WebKitScriptMessageReply* reply, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  if (!current_page_is_local(state->view)) {
    webkit_script_message_reply_return_error_message(reply, kForeignPageText);
    return TRUE;
  }
  const double number = jsc_value_is_number(message) ? jsc_value_to_double(message) : 0;
  const auto key = number >= 1 ? static_cast<std::uint64_t>(number) : 0;
  const auto text = state->held.next_part(key);
  if (!text) {
    webkit_script_message_reply_return_error_message(reply, "No such reply is waiting");
    return TRUE;
  }
  GBytes* bytes = g_bytes_new(text->data(), text->size());
  GObjectPtr<JSCValue> part(jsc_value_new_string_from_bytes(jsc_value_get_context(message), bytes));
  g_bytes_unref(bytes);
  if (auto finished = state->held.part_taken(key)) free_off_thread(state->background, *finished);
  webkit_script_message_reply_return_value(reply, part.get());
  return TRUE;
}

// A page whose process ended (a crash in the drawing libraries, the system
// out of memory) leaves an empty window that answers nothing; loading it
// again brings the till back at its start, with everything it had stored.
// A page that keeps ending at once is left alone rather than loaded in a loop.
constexpr gint64 kQuickRestartUs = 30 * G_USEC_PER_SEC;
constexpr int kQuickRestartsAtMost = 3;

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* state = static_cast<WindowState*>(data);
  const gint64 now = g_get_monotonic_time();
  const bool quick = state->last_restart_us != 0 && now - state->last_restart_us < kQuickRestartUs;
  state->quick_restarts = quick ? state->quick_restarts + 1 : 0;
  state->last_restart_us = now;
  const bool again = state->quick_restarts < kQuickRestartsAtMost;
  std::fprintf(stderr, "the page's process ended (%s); %s\n",
               reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crashed",
               again ? "loading the page again" : "it ended too often to load it again");
  if (again) webkit_web_view_reload(view);
}

// A new page starts with no replies waiting and no call half sent.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* state = static_cast<WindowState*>(data);
  state->held.clear();
  std::string gathered = state->incoming.clear();
  free_off_thread(state->background, gathered);
}

gboolean on_probe_tick(gpointer data) {
  auto* probe = static_cast<StallProbe*>(data);
  const gint64 now = g_get_monotonic_time();
  if (now - probe->last_us - 1000 > probe->longest_us) {
    probe->longest_us = now - probe->last_us - 1000;
    probe->longest_end_us = now - probe->start_us;
  }
  probe->last_us = now;
  return G_SOURCE_CONTINUE;
}

// "probe:start" arms the probe; "probe:stop" stops it and answers the
// longest delay seen and when it ended after the start, in milliseconds:
// "{longest} {ended}".
std::optional<std::string> run_stall_probe(StallProbe& probe, std::string_view command) {
  if (probe.source != 0) g_source_remove(probe.source);
  probe.source = 0;
  if (command == "start") {
    probe.longest_us = 0;
    probe.longest_end_us = 0;
    probe.start_us = g_get_monotonic_time();
    probe.last_us = probe.start_us;
    probe.source = g_timeout_add(1, on_probe_tick, &probe);
    return std::nullopt;
  }
  return std::to_string(static_cast<double>(probe.longest_us) / 1000.0) + " " +
         std::to_string(static_cast<double>(probe.longest_end_us) / 1000.0);
}

// The benchmarks' bare channel: no parsing, no dispatch, the message back.
gboolean on_echo_message(WebKitUserContentManager*, JSCValue* message,
                         WebKitScriptMessageReply* reply, gpointer data) {
  auto* probe = static_cast<StallProbe*>(data);
  if (jsc_value_is_string(message)) {
    GString_ text(jsc_value_to_string(message));
    const std::string_view name(text.get());
    if (name.starts_with("mark:")) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      std::printf("qpos-bench-mark %lld %s\n",
                  static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, text.get() + 5);
      std::fflush(stdout);
    } else if (name.starts_with("probe:")) {
      if (auto longest = run_stall_probe(*probe, name.substr(6))) {
        GObjectPtr<JSCValue> value(
            jsc_value_new_string(jsc_value_get_context(message), longest->c_str()));
        webkit_script_message_reply_return_value(reply, value.get());
        return TRUE;
      }
    }
  }
  webkit_script_message_reply_return_value(reply, message);
  return TRUE;
}

void serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = serve_asset(state->assets, path ? path : "/");
  if (!asset) {
    GError* error =
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path ? path : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const auto size = static_cast<gint64>(asset->body.size());
  auto body = std::make_unique<std::string>(std::move(asset->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(),
      [](gpointer p) { std::unique_ptr<std::string> reclaimed(static_cast<std::string*>(p)); },
      body.get());
  static_cast<void>(body.release());  // now owned by the GBytes
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_content_type(response.get(), asset->mime_type.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

bool may_open_externally(std::string_view uri) {
  return uri.starts_with("http:") || uri.starts_with("https:") || uri.starts_with("mailto:") ||
         uri.starts_with("tel:");
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (is_app_uri(target) || target == "about:blank")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // The window stays on the application's pages; links elsewhere go to the
  // desktop's handler when a person asked for them.
  webkit_policy_decision_ignore(decision);
  if (may_open_externally(target) && webkit_navigation_action_is_user_gesture(action)) {
    state->handlers.open_external(target);
  }
  return TRUE;
}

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

struct SaveDialogJob {
  WindowState* state = nullptr;
  SaveDialogRequest request;
  SaveDialogDone done;
};

void on_save_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<SaveDialogJob> job(static_cast<SaveDialogJob*>(data));
  std::erase(job->state->dialogs, GTK_WIDGET(dialog));
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    GString_ path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    if (path) chosen = path.get();
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
  job->done(std::move(chosen));
}

gboolean show_save_dialog(gpointer data) {
  auto* job = static_cast<SaveDialogJob*>(data);
  WindowState& state = *job->state;
  if (state.closing || !state.window) {
    std::unique_ptr<SaveDialogJob> refused(job);
    refused->done(fail(kClosingText));
    return G_SOURCE_REMOVE;
  }
  const std::string title = job->request.title.value_or("").empty() ? "Save" : *job->request.title;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), GTK_WINDOW(state.window), GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
      GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  state.dialogs.push_back(dialog);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  const std::string default_path = job->request.default_path.value_or("");
  if (!default_path.empty()) {
    GString_ folder(g_path_get_dirname(default_path.c_str()));
    GString_ name(g_path_get_basename(default_path.c_str()));
    if (g_path_is_absolute(default_path.c_str())) {
      gtk_file_chooser_set_current_folder(chooser, folder.get());
    }
    gtk_file_chooser_set_current_name(chooser, name.get());
  }
  for (const auto& wanted : job->request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, wanted.name.c_str());
    for (const auto& extension : wanted.extensions) {
      gtk_file_filter_add_pattern(filter, (extension == "*" ? "*" : "*." + extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_save_dialog_response), job);
  gtk_widget_show(dialog);
  return G_SOURCE_REMOVE;
}

gboolean quit_loop(gpointer data) {
  g_main_loop_quit(static_cast<GMainLoop*>(data));
  return G_SOURCE_REMOVE;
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

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<WindowState*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "quorvanta-pos");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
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

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  const std::string scheme(kScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(context.get(), scheme.c_str(), serve_scheme, &state,
                                         nullptr);

  if (options.automation) {
    webkit_web_context_set_automation_allowed(context.get(), TRUE);
    g_signal_connect(context.get(), "automation-started", G_CALLBACK(on_automation_started),
                     &state);
  }
  return context;
}

// The page's message handlers and the script added to the application's pages.
GObjectPtr<WebKitUserContentManager> make_content_manager(const WebViewOptions& options,
                                                          WindowState& state) {
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  g_signal_connect(content.get(), "script-message-with-reply-received::qpos",
                   G_CALLBACK(on_script_message), &state);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(),
                                                                         kHandlerName, nullptr);
  g_signal_connect(content.get(), "script-message-with-reply-received::qpos_reply",
                   G_CALLBACK(on_reply_part), &state);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content.get(), kReplyPartHandler, nullptr);
  g_signal_connect(content.get(), "script-message-with-reply-received::qpos_part",
                   G_CALLBACK(on_call_part), &state);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(),
                                                                         kCallPartHandler, nullptr);
  if (options.bench_echo) {
    g_signal_connect(content.get(), "script-message-with-reply-received::qpos_echo",
                     G_CALLBACK(on_echo_message), &state.probe);
    webkit_user_content_manager_register_script_message_handler_with_reply(content.get(),
                                                                           "qpos_echo", nullptr);
  }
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
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &state);
  g_signal_connect(view, "scroll-event", G_CALLBACK(on_scroll), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), &state);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &state);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &state);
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

// Points the host's exit, restart and save dialog at this window.
void lend_to_host(WindowState& state, Host& host) {
  host.exit = [&state](int code) {
    state.outcome.exit_code = code;
    run_on_ui_thread(quit_loop, state.loop);
  };
  host.restart = [&state]() -> Result<void> {
    state.outcome.restart = true;
    run_on_ui_thread(quit_loop, state.loop);
    return {};
  };
  host.save_dialog = [&state](SaveDialogRequest request, SaveDialogDone done) {
    auto job = std::make_unique<SaveDialogJob>();
    job->state = &state;
    job->request = std::move(request);
    job->done = std::move(done);
    run_on_ui_thread(show_save_dialog, job.release());
  };
}

// The window goes only once no reply can reach it: from here on calls are
// refused, the services are asked to finish (what waits on the network is
// cancelled, what they started completes: a batch is committed whole), and
// every reply still owed is taken here, on the UI thread.
void finish_calls(WindowState& state) {
  state.closing = true;
  for (GtkWidget* dialog : std::vector(state.dialogs)) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  }
  if (state.handlers.on_closing) state.handlers.on_closing();
  while (state.owed > 0) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace

Result<RunOutcome> run_web_window(const WindowSpec& spec, const WebViewOptions& options,
                                  std::span<const Asset> assets, WebViewHandlers handlers,
                                  Host& host) {
  if (auto display = open_display(); !display) return std::move(display).error();

  WindowState state;
  state.assets = assets;
  state.handlers = std::move(handlers);
  std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop(g_main_loop_new(nullptr, FALSE),
                                                                &g_main_loop_unref);
  state.loop = loop.get();
  state.view = make_view(options, state);
  state.window = make_window(spec, state);
  gtk_container_add(GTK_CONTAINER(state.window), GTK_WIDGET(state.view));

  const Host windowless = host;  // restored below: the window's own reach `state`
  lend_to_host(state, host);
  const std::string start = std::string(kOrigin) + options.start_path;
  webkit_web_view_load_uri(state.view, start.c_str());
  gtk_widget_show_all(state.window);
  gtk_widget_grab_focus(GTK_WIDGET(state.view));
  g_main_loop_run(loop.get());
  finish_calls(state);

  if (state.window) gtk_widget_destroy(state.window);
  if (state.probe.source != 0) g_source_remove(state.probe.source);
  host = windowless;
  return state.outcome;
}

}  // namespace qpos::platform
