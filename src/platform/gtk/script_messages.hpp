#pragma once
// The page's message handlers, WebKit's half of the channel: each message
// is read into text and handed to the window's bridge::Channel, and answered
// as JavaScript values made in the message's own context.
#include <webkit2/webkit2.h>

#include "platform/gtk/window_state.hpp"

namespace qpos::platform {

// The calls' handler "qpos", with "qpos_part" for a long call's parts and
// "qpos_reply" for a long reply's.
void register_call_handlers(WebKitUserContentManager* content, WindowState& state);

// Each page loaded into `view` starts with nothing held for it.
void forget_each_page(WebKitWebView* view, WindowState& state);

}  // namespace qpos::platform
