// Loaded into the till's pages with --bench-echo (QPOS_BENCH_SCRIPT): marks
// the first animation frame and the frame that first shows the sign-in
// screen, through the bare echo channel.
(() => {
  const post = (name) => window.webkit.messageHandlers.qpos_echo.postMessage(`mark:${name}`);
  requestAnimationFrame(() => post("first-frame"));
  const signInShown = () => document.body !== null && document.body.textContent.includes("Who's working?");
  const observer = new MutationObserver(() => {
    if (!signInShown()) return;
    observer.disconnect();
    requestAnimationFrame(() => post("sign-in"));
  });
  observer.observe(document, { childList: true, subtree: true, characterData: true });
})();
