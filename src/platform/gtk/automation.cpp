/*
 * Lets WebDriver sessions start on the web context, giving each one an application name and a
 * handler that answers its request for a view.
 */
#include "platform/gtk/automation.hpp"

namespace qpos::platform {

namespace {

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  // Followed only when a session asks, so the view may be created after allow_automation was
  // called.
  return *static_cast<WebKitWebView**>(data);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "quorvanta-pos");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

}  // namespace

void allow_automation(WebKitWebContext* context, WebKitWebView** view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
}

}  // namespace qpos::platform
