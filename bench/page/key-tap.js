// Loaded into the till's page with --bench-echo (QPOS_BENCH_SCRIPT) before
// any of the page's own script: the window's first keydown listener, in the
// capture phase, so the key log sees every key the page gets, also those
// the page then holds back from the field (a scanner's) and never lets on.
// Keys the shell held back come to the page as runs, each the answer to the
// scan router's call for the next one: the tap sees each answer before the
// router does. While __qposHeldRunsOff is set, the router's calls wait here
// instead of in the shell, so the shell holds no keys (a plain input in a
// frame of its own, which no router serves); __qposHeldRunsOn sends them on.
(() => {
  window.__qposKeyTap = null;
  window.__qposRunTap = null;
  window.__qposHeldRunsOff = false;
  window.addEventListener("keydown", (event) => window.__qposKeyTap?.(event), true);
  const handlers = window.webkit?.messageHandlers;
  if (!handlers?.qpos) return;
  // On the handlers' prototype, as the channel log (channel-log.mjs) wraps
  // it after this: WebKit may hand out a new handler object.
  const prototype = Object.getPrototypeOf(handlers.qpos);
  const original = prototype.postMessage;
  const post = (message) => original.call(window.webkit.messageHandlers.qpos, message);
  let parked = [];
  const isRunCall = (message) => typeof message === "string" && message.includes('"cmd":"plugin:keys|next_run"');
  const send = (message) =>
    post(message).then((raw) => {
      if (window.__qposHeldRunsOff && JSON.parse(raw).ok === null) {
        return new Promise((resume) => parked.push(() => resume(send(message))));
      }
      window.__qposRunTap?.(raw);
      return raw;
    });
  prototype.postMessage = function (message) {
    return this === window.webkit.messageHandlers.qpos && isRunCall(message)
      ? send(message)
      : original.call(this, message);
  };
  window.__qposStopHeldRuns = () => {
    window.__qposHeldRunsOff = true;
    return post(JSON.stringify({ cmd: "plugin:keys|stop", args: {} }));
  };
  window.__qposHeldRunsOn = () => {
    window.__qposHeldRunsOff = false;
    const waiting = parked;
    parked = [];
    for (const resume of waiting) resume();
    return waiting.length;
  };
})();
