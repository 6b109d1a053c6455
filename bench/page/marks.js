// Loaded into the till's pages with --bench-echo (QPOS_BENCH_SCRIPT): marks
// the first painted frame that shows the page's own content and the first
// that shows the sign-in screen, through the bare echo channel. A frame
// counts as painted once the rendering task that ran its animation-frame
// callbacks has ended: the first task after it, a message or a zero timer
// posted from the callback, whichever the page runs first (a task the page
// queued before, such as its script's start, may run between the frame and
// either of them, and that time is not the frame's).
(() => {
  const post = (name) => window.webkit.messageHandlers.qpos_echo.postMessage(`mark:${name}`);
  const painted = (name) =>
    requestAnimationFrame(() => {
      let posted = false;
      const once = () => {
        if (posted) return;
        posted = true;
        post(name);
      };
      const channel = new MessageChannel();
      channel.port1.onmessage = once;
      channel.port2.postMessage(null);
      setTimeout(once);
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
  // Where the time goes: the document read, and the page's script's first
  // change of the root (its first render), each when it happened.
  document.addEventListener("DOMContentLoaded", () => {
    post("document");
    check();
    const root = document.getElementById("root");
    if (!root) return;
    const rendered = new MutationObserver(() => {
      rendered.disconnect();
      post("script");
    });
    rendered.observe(root, { childList: true, subtree: true, characterData: true });
  });
})();
