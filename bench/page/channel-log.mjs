// In-page tooling shared by the cashier-side benchmarks: a log of every call
// the page sends to the shell (what it was, when it left, when its answer
// came), so a figure can say where its time went, measured in the same run.

/**
 * Installed once in the page: wraps the shell channels' postMessage and keeps
 * each call as { kind, sent, answered } in window.__qposChannelLog (the page's
 * clock; `posted` when the post itself returned), and for a search the frame painted after its answer when the key
 * log (key-log.mjs) is installed. `kind` names the catalogue queries the till screen sends and the
 * transactions that store sales' outcomes.
 */
export const INSTALL_CHANNEL_LOG = `
  if (!window.__qposChannelLog) {
    const log = [];
    window.__qposChannelLog = log;
    // On the handlers' prototype: WebKit may hand out a new handler object
    // after a garbage collection, which would drop a wrapper set on the object.
    const prototype = Object.getPrototypeOf(window.webkit.messageHandlers.qpos);
    const post = prototype.postMessage;
    const kindOf = (message) => {
      if (message.length > 100000) return "large";
      if (message.includes('"plugin:http|fetch"')) return message.includes("sales.complete_sale") ? "sale-post" : "http";
      if (message.includes("UPDATE sales SET status = 'synced'")) return "sale-store";
      if (message.includes("item_code = $1 COLLATE NOCASE")) return "lookup";
      if (message.includes("item_barcodes.barcode = $1 COLLATE NOCASE")) return "lookup";
      if (message.includes("ORDER BY item_name LIMIT")) return "search";
      return "other";
    };
    // A call of megabytes goes out in parts ("call part"), then itself as
    // the number of its parts: logged as one "large" call from its first
    // part, "posted" after its longest part's post.
    let parts = null;
    prototype.postMessage = function (message) {
      const text = String(message);
      // The benchmarks' own echo channel ("mark:", "probe:") is not the till's.
      if (text.startsWith("mark:") || text.startsWith("probe:")) return post.call(this, message);
      const handlers = window.webkit.messageHandlers;
      const isPart = this === handlers.qpos_part;
      const isCallOfParts = typeof message === "number" && this === handlers.qpos;
      // Another number asks for the next part of a long reply the shell holds.
      const kind = isPart ? "call part" : isCallOfParts ? "large" : typeof message === "number" ? "reply part" : kindOf(text);
      const entry = { kind, sent: performance.now(), answered: null, painted: null };
      if (isPart && parts === null) parts = { sent: entry.sent, longest: 0 };
      if (isCallOfParts && parts !== null) entry.sent = parts.sent;
      log.push(entry);
      const start = performance.now();
      const pending = post.call(this, message);
      // What posting cost the page's own thread (the message copied out).
      entry.posted = performance.now();
      if (isPart) parts.longest = Math.max(parts.longest, entry.posted - start);
      if (isCallOfParts && parts !== null) {
        entry.posted = entry.sent + Math.max(parts.longest, entry.posted - start);
        parts = null;
      }
      return pending.then((reply) => {
        entry.answered = performance.now();
        // The frame painted after a search's answer, with the key log's clock.
        if (kind === "search") window.__qposPainted?.((now) => { entry.painted = now; });
        return reply;
      });
    };
  }
  return Boolean(window.__qposChannelLog);
`;

/** The calls of `kind` sent in [from, to), as { sent, answered } pairs. */
export function callsBetween(log, kind, from, to) {
  return log.filter((entry) => entry.kind === kind && entry.sent >= from && entry.sent < to);
}

/** The calls of `kind` sent before `at` and answered after it: still queued or running. */
export function callsPendingAt(log, kind, at) {
  return log.filter((entry) => entry.kind === kind && entry.sent < at && (entry.answered ?? Infinity) > at);
}
