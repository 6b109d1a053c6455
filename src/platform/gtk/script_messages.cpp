#include "platform/gtk/script_messages.hpp"

#include <memory>
#include <optional>
#include <string>

#include "bridge/message.hpp"
#include "platform/gtk/gobject.hpp"

namespace qpos::platform {

namespace {

constexpr const char* kHandlerName = "qpos";
// The page takes a long reply from here, one part a message.
constexpr const char* kReplyPartHandler = "qpos_reply";
// And sends a long call here, one part a message; the call itself then goes
// to kHandlerName as the number of its parts.
constexpr const char* kCallPartHandler = "qpos_part";

// Answers one message with values made in its JavaScript context.
class ScriptReply final : public bridge::PageReply {
 public:
  // `null_reply` keeps the one value of every null reply, or is none.
  ScriptReply(WebKitScriptMessageReply* reply, JSCValue* message, GObjectPtr<JSCValue>* null_reply)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))),
        null_reply_(null_reply) {}

  // A string is never changed once made, so one value serves every null
  // reply made in the same context.
  void text(const std::string& text) override {
    if (null_reply_ && text == bridge::kNullReply) {
      GObjectPtr<JSCValue>& value = *null_reply_;
      if (!value || jsc_value_get_context(value.get()) != context_.get()) {
        value.reset(jsc_value_new_string(context_.get(), text.c_str()));
      }
      webkit_script_message_reply_return_value(reply_.get(), value.get());
      return;
    }
    send(GObjectPtr<JSCValue>(jsc_value_new_string(context_.get(), text.c_str())));
  }

  void held(const bridge::HeldTicket& ticket) override {
    GObjectPtr<JSCValue> marker(jsc_value_new_object(context_.get(), nullptr, nullptr));
    GObjectPtr<JSCValue> number(
        jsc_value_new_number(context_.get(), static_cast<double>(ticket.number)));
    GObjectPtr<JSCValue> parts(
        jsc_value_new_number(context_.get(), static_cast<double>(ticket.parts)));
    jsc_value_object_set_property(marker.get(), "reply", number.get());
    jsc_value_object_set_property(marker.get(), "parts", parts.get());
    send(std::move(marker));
  }

  void part(std::string_view part) override {
    GBytes* bytes = g_bytes_new(part.data(), part.size());
    GObjectPtr<JSCValue> value(jsc_value_new_string_from_bytes(context_.get(), bytes));
    g_bytes_unref(bytes);
    send(std::move(value));
  }

  void null() override { send(GObjectPtr<JSCValue>(jsc_value_new_null(context_.get()))); }

  void error(const char* message) override {
    webkit_script_message_reply_return_error_message(reply_.get(), message);
  }

 private:
  void send(GObjectPtr<JSCValue> value) {
    webkit_script_message_reply_return_value(reply_.get(), value.get());
  }

  ScriptReplyPtr reply_;
  GObjectPtr<JSCContext> context_;
  GObjectPtr<JSCValue>* null_reply_;
};

bool current_page_is_local(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri && is_app_uri(uri);
}

// The message's text as the engine writes it, without a further copy or a
// walk to find its end, or nothing when it is not a string.
std::optional<bridge::MessageText> message_text(JSCValue* message) {
  if (!jsc_value_is_string(message)) return std::nullopt;
  const std::shared_ptr<GBytes> bytes(jsc_value_to_string_as_bytes(message), g_bytes_unref);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return bridge::MessageText{std::shared_ptr<const char>(bytes, data), size};
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  const auto read = [message] {
    bridge::CallMessage call;
    if (jsc_value_is_number(message)) {
      call.parts = jsc_value_to_double(message);
    } else {
      call.text = message_text(message);
    }
    return call;
  };
  state->channel.receive_call(current_page_is_local(state->view), read,
                              std::make_unique<ScriptReply>(reply, message, &state->null_reply));
  return TRUE;
}

gboolean on_call_part(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                      gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  ScriptReply answer(reply, message, nullptr);
  state->channel.receive_call_part(
      current_page_is_local(state->view), [message] { return message_text(message); }, answer);
  return TRUE;
}

// The page names the reply by its number.
gboolean on_reply_part(WebKitUserContentManager*, JSCValue* message,
                       WebKitScriptMessageReply* reply, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  ScriptReply answer(reply, message, nullptr);
  const double number = jsc_value_is_number(message) ? jsc_value_to_double(message) : 0;
  state->channel.receive_reply_request(current_page_is_local(state->view), number, answer);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  static_cast<WindowState*>(data)->channel.page_changed();
}

void register_handler(WebKitUserContentManager* content, const char* name, GCallback handler,
                      WindowState& state) {
  const std::string signal = std::string("script-message-with-reply-received::") + name;
  g_signal_connect(content, signal.c_str(), handler, &state);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, name, nullptr);
}

}  // namespace

void register_call_handlers(WebKitUserContentManager* content, WindowState& state) {
  register_handler(content, kHandlerName, G_CALLBACK(on_script_message), state);
  register_handler(content, kReplyPartHandler, G_CALLBACK(on_reply_part), state);
  register_handler(content, kCallPartHandler, G_CALLBACK(on_call_part), state);
}

void forget_each_page(WebKitWebView* view, WindowState& state) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &state);
}

}  // namespace qpos::platform
