// The till's own catalogue refresh as a cashier starts it: "Refresh catalog"
// pressed in the window (the same bootstrap as the silent refresh every
// 300 s: the HTTP call through the shell, the worker's check and batch text,
// the one-transaction batch, the re-reads after it), and where a moment of
// it fell, from the page's log of its calls (channel-log.mjs).

/** Presses "Refresh catalog" and answers once the button reads so again. */
export const PRESS_REFRESH = `
  const done = arguments[arguments.length - 1];
  const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Refresh catalog");
  if (!button) return done({ error: "no Refresh catalog button" });
  const started = performance.now();
  button.click();
  let seenBusy = false;
  let ended = null;
  const check = () => {
    const busy = [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Refreshing...");
    seenBusy ||= busy;
    if (seenBusy && !busy && ended === null) ended = performance.now();
    // The notice is drawn from the frame after the refresh ends: a few frames
    // at most are waited for it, and the refresh's end stays where it was.
    const refreshed = (document.querySelector('[data-testid="till-notice"]')?.textContent ?? "").includes("Catalog refreshed.");
    if (ended !== null && (refreshed || performance.now() - ended > 2000)) return done({ started, ended, refreshed });
    if (performance.now() - started > 300000) return done({ error: "the refresh did not end" });
    setTimeout(check, 5);
  };
  check();
`;

/** Starts a refresh without waiting for it. */
export const START_REFRESH = `
  const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Refresh catalog");
  if (!button) return false;
  button.click();
  return true;
`;

/** Whether the refresh started after `arguments[0]` has posted its batch, still unanswered (channel-log.mjs). */
export const BATCH_RUNNING = `
  return window.__qposChannelLog.some((e) => e.kind === "large" && e.sent >= arguments[0] && e.answered === null);
`;

/** Whether the button reads "Refresh catalog" (again). */
export const REFRESH_DONE = `
  return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Refresh catalog");
`;

/** The refresh's calls from the log: the fetch, the answer's parts, the batch. */
export function refreshCalls(calls) {
  const fetch = calls.find((entry) => entry.kind === "http");
  const batch = calls.find((entry) => entry.kind === "large");
  // A long answer is taken part by part; the last part ends its arrival.
  const parts = calls.filter((entry) => entry.kind === "reply part" && (!batch || entry.sent < batch.sent));
  const arrived = parts.length > 0 ? parts[parts.length - 1].answered : fetch?.answered;
  return { fetch, batch, parts, arrived };
}

/** Where a moment of the refresh fell, by its calls around it. */
export function phaseAt(at, calls) {
  const { fetch, batch, arrived } = refreshCalls(calls);
  if (!fetch || at < fetch.sent) return "before the answer was asked for";
  if (at < (fetch.answered ?? Infinity)) return "while the shell fetched the answer";
  if (at < (arrived ?? Infinity)) return "while the page took the answer's parts";
  if (!batch || at < batch.sent)
    return "from the answer's arrival to the batch sent (the worker checks the answer and writes the batch)";
  if (at < (batch.answered ?? Infinity)) return "while the shell ran the batch";
  return "after the batch (its answer read, the searches and re-reads, the new tiles)";
}
