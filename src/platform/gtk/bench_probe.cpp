#include "platform/gtk/bench_probe.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "platform/gtk/gobject.hpp"

namespace qpos::platform {

namespace {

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
  stop_stall_probe(probe);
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
      print_bench_mark(text.get() + 5);
    } else if (name == "clock") {
      // The page reads its own clock around this answer and so maps it to
      // CLOCK_MONOTONIC, the clock of the X server's key times.
      const std::string now = std::to_string(monotonic_ns());
      GObjectPtr<JSCValue> value(jsc_value_new_string(jsc_value_get_context(message), now.c_str()));
      webkit_script_message_reply_return_value(reply, value.get());
      return TRUE;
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

}  // namespace

void register_bench_echo(WebKitUserContentManager* content, StallProbe& probe) {
  g_signal_connect(content, "script-message-with-reply-received::qpos_echo",
                   G_CALLBACK(on_echo_message), &probe);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "qpos_echo",
                                                                         nullptr);
}

void stop_stall_probe(StallProbe& probe) {
  if (probe.source != 0) g_source_remove(probe.source);
  probe.source = 0;
}

}  // namespace qpos::platform
