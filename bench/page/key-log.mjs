// In-page tooling of the keyboard benchmarks: when each real key reached the
// page and when the page had handled it, and the frame painted after each
// change a cashier waits for (a cart line, the tiles), on the page's clock.
import { join } from "node:path";
import { repoRoot } from "../../tests/e2e/harness.mjs";

/**
 * The page script that puts the key log's listener before the page's own
 * (the till's scan router takes a scanner's keys in the capture phase and
 * stops them): the till runs with --bench-echo and this in QPOS_BENCH_SCRIPT.
 */
export const keyTapScript = join(repoRoot, "bench", "page", "key-tap.js");
export const keyTapTill = { args: ["--bench-echo"], env: { QPOS_BENCH_SCRIPT: keyTapScript } };

/**
 * Installed once in the page. A frame counts as painted once the rendering
 * task that ran its animation-frame callbacks has ended (style, layout and
 * paint follow the callbacks in that task): a message posted from the
 * callback is handled after it. A key counts as handled once the task that
 * dispatched it (keydown, the text's input, React's render) has ended: a
 * message posted from its keydown is handled after it.
 */
export const INSTALL_KEY_LOG = `
  if (!("__qposKeyTap" in window)) return false;
  if (!window.__qposKeyLog) {
    const afterThisTask = (done) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        done(performance.now());
      };
      channel.port2.postMessage(null);
    };
    // done(paintedAt, frameAt): frameAt is the animation-frame callback's
    // moment, so paintedAt - frameAt is that frame's style, layout and paint.
    const painted = (done) =>
      requestAnimationFrame(() => {
        const frameAt = performance.now();
        afterThisTask((now) => done(now, frameAt));
      });
    const log = { keys: [], lines: [], changes: [], expected: new Set() };
    window.__qposKeyLog = log;
    window.__qposPainted = painted;
    // Keys typed into another document of this page (a plain input in a
    // frame) are logged on this page's clock: offset is the difference of
    // the two documents' time origins. This window's keys come through the
    // key tap (key-tap.js), the first listener of all.
    const follow = (entry) => {
      afterThisTask((now) => { entry.handled = now; });
      painted((now, frameAt) => { entry.painted = now; entry.frame = frameAt; });
    };
    // Keys the shell held back (key-tap.js): logged as their run reaches the
    // page, each timed on the keyboard's clock from the key before it, and
    // with how long the shell took to get to it (lag). A run that follows on
    // from a key the page got by itself (its lead) may come before that key
    // does, as it may to the scan router, and is logged after it.
    let lead = null;
    const early = [];
    // As the scan router does: a run's lead is told from an earlier key of
    // the same character by its time, through the offset between the key
    // events' times and the keyboard's own, learnt from each lead.
    let offset = null;
    const leads = (entry, run) => {
      const match = entry !== null && entry.key === run.lead &&
        (offset === null || Math.abs(entry.stamp - run.leadTime - offset) <= 2);
      if (match) offset = entry.stamp - run.leadTime;
      return match;
    };
    const logRun = (run, base) => {
      let stamp = base;
      const at = performance.now();
      for (const key of run.keys) {
        stamp += key.gap;
        const entry = { key: key.key, source: "till", held: true, lag: key.lag, stamp, at, handled: null, frame: null, painted: null };
        log.keys.push(entry);
        follow(entry);
      }
    };
    window.__qposRunTap = (raw) => {
      const run = JSON.parse(raw).ok;
      if (!run) return;
      if (run.lead === null) logRun(run, log.keys.at(-1)?.stamp ?? 0);
      else if (leads(lead, run)) logRun(run, lead.stamp);
      else early.push(run);
      lead = null;
    };
    log.listen = (target, source, offset) => {
      const listener = (event) => {
        const entry = { key: event.key, source, stamp: event.timeStamp + offset, at: performance.now(), handled: null, frame: null, painted: null };
        log.keys.push(entry);
        follow(entry);
        if (source !== "till") return;
        lead = event.key.length === 1 ? entry : null;
        if (lead && early.length > 0 && leads(lead, early[0])) {
          logRun(early.shift(), lead.stamp);
          lead = null;
        }
      };
      if (target === window) window.__qposKeyTap = listener;
      else target.addEventListener("keydown", listener, true);
    };
    log.listen(window, "till", 0);
    // Cart lines: each expected item's line, the moment it shows and its frame.
    new MutationObserver(() => {
      if (log.expected.size === 0) return;
      const now = performance.now();
      for (const code of [...log.expected]) {
        if (document.querySelector('[data-testid="cart-line"][data-item-code="' + code + '"]') === null) continue;
        log.expected.delete(code);
        const line = { code, dom: now, painted: null };
        log.lines.push(line);
        painted((at) => { line.painted = at; });
      }
    }).observe(document.body, { childList: true, subtree: true });
    // The tile grid: every change, and its frame.
    log.watchGrid = () => {
      const grid = document.querySelector('[data-testid="catalog-tile"]').parentElement;
      new MutationObserver(() => {
        const change = { at: performance.now(), painted: null };
        log.changes.push(change);
        painted((now) => { change.painted = now; });
      }).observe(grid, { childList: true, subtree: true, characterData: true, attributes: true });
    };
    // A plain input in a frame of its own on the same page: what a key costs
    // a page that does nothing with it. Its keys do not reach this document.
    // Its document is the frame's first, empty one, written in place: the
    // till's window lets no other page load.
    log.addPlainInput = () => {
      const frame = document.createElement("iframe");
      frame.style.cssText = "position:fixed;right:0;bottom:0;width:240px;height:40px;border:0;z-index:2147483647";
      document.body.appendChild(frame);
      const inner = frame.contentWindow;
      frame.contentDocument.body.innerHTML = '<input id="plain" style="width:220px">';
      log.listen(inner, "plain", inner.performance.timeOrigin - performance.timeOrigin);
      log.plainFrame = frame;
      return true;
    };
    log.focusPlain = () => {
      log.plainFrame.contentWindow.focus();
      log.plainFrame.contentDocument.getElementById("plain").focus();
      return log.plainFrame.contentDocument.activeElement?.id === "plain";
    };
    log.clearPlain = () => { log.plainFrame.contentDocument.getElementById("plain").value = ""; };
  }
  return Boolean(window.__qposKeyLog);
`;

/** Keeps the scan router's calls for held keys in the page: the shell then holds none. */
export const STOP_HELD_RUNS = `return window.__qposStopHeldRuns().then(() => true, () => false).then(arguments[0]);`;
/** Sends the router's calls on to the shell again. */
export const RESUME_HELD_RUNS = `return window.__qposHeldRunsOn();`;

/**
 * Waits in the page until the keys expected have come, the lines expected
 * have shown and every one logged has its frame; answers the log from `from` on.
 */
export const AWAIT_KEY_LOG = `
  const [from, limit, done] = arguments;
  const log = window.__qposKeyLog;
  const started = performance.now();
  const check = () => {
    const settled = [...log.keys, ...log.lines, ...log.changes].every((entry) => entry.painted !== null);
    const arrived = log.keys.length - from.keys >= from.expectKeys;
    if ((arrived && settled && log.expected.size === 0) || performance.now() - started > limit) {
      return done({
        keys: log.keys.slice(from.keys),
        lines: log.lines.slice(from.lines),
        changes: log.changes.slice(from.changes),
        missing: [...log.expected],
        timeOrigin: performance.timeOrigin,
      });
    }
    setTimeout(check, 5);
  };
  check();
`;

/**
 * Where the log stands now, for AWAIT_KEY_LOG: `expectKeys` keys are to
 * come, and `codes` are the items whose cart lines they must bring.
 */
export const MARK_KEY_LOG = `
  const [expectKeys, codes] = arguments;
  const log = window.__qposKeyLog;
  for (const code of codes) log.expected.add(code);
  return { keys: log.keys.length, lines: log.lines.length, changes: log.changes.length, expectKeys };
`;

/**
 * Reads the page's clock around the shell's answers of CLOCK_MONOTONIC
 * ("clock" on the --bench-echo channel), `arguments[0]` times: each sample's
 * page times before and after the call, and the monotonic milliseconds.
 */
const SAMPLE_PAGE_CLOCK = `
  const [count, done] = arguments;
  const echo = window.webkit.messageHandlers.qpos_echo;
  const samples = [];
  (async () => {
    for (let i = 0; i < count; i += 1) {
      const before = performance.now();
      const ns = await echo.postMessage("clock");
      const after = performance.now();
      samples.push({ before, after, ns });
    }
    return samples;
  })().then(done, (error) => done({ error: String(error) }));
`;

/** The page's clock runs in whole milliseconds (WebKit coarsens it). */
const PAGE_CLOCK_STEP_MS = 1;

/**
 * The page's clock against CLOCK_MONOTONIC (the X server's clock for key
 * times, and node's process.hrtime): `offset` is what to add to a page time
 * to read it on CLOCK_MONOTONIC, in milliseconds. Each sample bounds the
 * offset from both sides (the shell read its clock between the page's two
 * readings, each up to a step below the moment it stands for); the answer
 * is the upper bound of them all, which never reads a page moment earlier
 * than it was, and `spread` how far the lower bound lies below it.
 */
export async function pageClockOffset(driver, count = 40) {
  const samples = await driver.executeAsyncScript(SAMPLE_PAGE_CLOCK, count);
  if (!Array.isArray(samples)) throw new Error(`the page could not read the shell's clock: ${samples.error}`);
  const monoMs = (ns) => Number(BigInt(ns) / 1000n) / 1000;
  const upper = Math.min(...samples.map((s) => monoMs(s.ns) - s.before));
  const lower = Math.max(...samples.map((s) => monoMs(s.ns) - s.after)) - PAGE_CLOCK_STEP_MS;
  return { offset: upper, spread: upper - lower };
}

/**
 * When each key was sent, on the page's clock: `firstSent` for the first
 * key, the others after it by the time between the keys' own time stamps,
 * which the X server gave them as it took them (whole milliseconds), so a
 * key that waited behind slower ones counts its wait. Never after the key
 * arrived. By default the first key was sent at its own time stamp: WebKit
 * gives the page a key's X time as the event's timeStamp, on the page's
 * clock (to about a millisecond: the scan benchmark compares it with the
 * scanner's own clock).
 */
export function withSendTimes(keys, firstSent = Math.min(keys[0].stamp, keys[0].at)) {
  const [first] = keys;
  return keys.map((key) => ({ ...key, sent: Math.min(key.at, firstSent + key.stamp - first.stamp) }));
}
