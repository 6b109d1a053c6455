// Loaded into the till's pages with --bench-echo (QPOS_BENCH_SCRIPT): marks
// the first painted frame that shows the page's own content and the first
// that shows the sign-in screen, through the bare echo channel. A frame
// counts as painted once the rendering task that ran its animation-frame
// callbacks has ended: a message posted from the callback runs after it.
(() => {
  const post = (name) => window.webkit.messageHandlers.qpos_echo.postMessage(`mark:${name}`);
  const painted = (name) =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => post(name);
      channel.port2.postMessage(null);
    });
  const marks = [
    // The page's root with something in it, its styles loaded.
    {
      name: "content",
      shown: () =>
        document.readyState !== "loading" && (document.getElementById("root")?.textContent.trim() ?? "") !== "",
    },
    { name: "sign-in", shown: () => document.body !== null && document.body.textContent.includes("Who's working?") },
  ];
  const check = () => {
    for (const mark of marks) {
      if (mark.done || !mark.shown()) continue;
      mark.done = true;
      painted(mark.name);
    }
    if (marks.every((mark) => mark.done)) observer.disconnect();
  };
  const observer = new MutationObserver(check);
  observer.observe(document, { childList: true, subtree: true, characterData: true });
  document.addEventListener("DOMContentLoaded", check);
})();
