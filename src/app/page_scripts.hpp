#pragma once
// Scripts the shell adds to the application's pages.
#include <string_view>

namespace qpos::app {

// Sends clicks on links that would open a new window (target "_blank", or
// Ctrl/Shift held) to the desktop's handler, for http, https, mailto and tel
// addresses. Any other click is left to the web view.
inline constexpr std::string_view kLinkHandlerScript = R"JS((() => {
  const schemes = ["http:", "https:", "mailto:", "tel:"];
  document.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event.composedPath().find(
      (node) => node instanceof HTMLAnchorElement && node.getAttribute("href"));
    if (!anchor) return;
    if (!(anchor.target === "_blank" || event.ctrlKey || event.shiftKey)) return;
    let url;
    try { url = new URL(anchor.href, window.location.href); } catch { return; }
    if (!schemes.includes(url.protocol)) return;
    event.preventDefault();
    window.webkit.messageHandlers.qpos.postMessage(
      JSON.stringify({ cmd: "plugin:opener|open_url", args: { url: url.href } }));
  });
})();)JS";

}  // namespace qpos::app
