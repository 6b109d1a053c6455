#pragma once
// WebDriver sessions: allowed on the web context only when asked for, and
// driving the window's own view rather than a new one.
#include <webkit2/webkit2.h>

namespace qpos::platform {

// `view` is the view every session drives; it must outlive `context`.
void allow_automation(WebKitWebContext* context, WebKitWebView** view);

}  // namespace qpos::platform
