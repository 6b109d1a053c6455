/*
 * Decides where a navigation may go. An application page or about:blank loads in the view; any
 * other target is refused there, and may be passed to the caller's open_external instead.
 */
#include "platform/gtk/navigation_policy.hpp"

#include <string_view>

#include "platform/web_view.hpp"

namespace qpos::platform {

namespace {

bool may_open_externally(std::string_view uri) {
  return uri.starts_with("http:") || uri.starts_with("https:") || uri.starts_with("mailto:") ||
         uri.starts_with("tel:");
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  const auto& open_external = *static_cast<const OpenExternal*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Not handled here, so WebKit's default decision applies, as for response policies.
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri ? uri : "";
  // A request for a new window is refused even for an application page, so no second view opens.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (is_app_uri(target) || target == "about:blank")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  // The gesture check keeps a script or redirect from launching desktop programs by itself.
  if (may_open_externally(target) && webkit_navigation_action_is_user_gesture(action)) {
    open_external(target);
  }
  return TRUE;
}

}  // namespace

void keep_to_app_pages(WebKitWebView* view, OpenExternal& open_external) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &open_external);
}

}  // namespace qpos::platform
