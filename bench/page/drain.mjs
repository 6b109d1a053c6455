// Outbox drain: 1,000 queued sales sent by the real till to the business-
// server test double on loopback, against the fastest direct POST of the same
// sale on this machine: the shell's own HTTP client alone, through its stdio
// bridge (and, for comparison, Node's fetch, which shares its thread with the
// test double).
//
// One sale is rung up in the real window while the server drops sales, so the
// till records it as pending with its own payload and receipt snapshot; with
// the window stopped, that row is cloned 1,000 times (new client transaction
// ids) through the stdio bridge; the till is started again, the cashier signs
// in, and the clock runs until the test double holds all 1,000.
import { spawn } from "node:child_process";
import { randomUUID } from "node:crypto";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { bridgeExchange, click, selectFromTillDatabase, typeInto, waitForText } from "../../tests/e2e/harness.mjs";
import { activateAndSignIn, CASHIER, openTill, sellOffline } from "../../tests/e2e/selling.mjs";
import { INSTALL_CHANNEL_LOG } from "./channel-log.mjs";
import { Section, formatMs } from "./stats.mjs";
import { sleep, startServer, startTill, tillBinary } from "./till.mjs";

export const SALES = 1_000;
const DRAIN_LIMIT_MS = 600_000;
const PARTS = 300;
const SALE = { barcode: "8964000000011", cartLine: "PKR 1850.00 × 1", received: "2000" };

/** `text` with every occurrence of `from` replaced (ids are plain UUID-like strings). */
function replaced(text, from, to) {
  return typeof text === "string" ? text.split(from).join(to) : text;
}

/** The created_at of the `index`th clone: the original's plus `index` milliseconds. */
function laterBy(createdAt, index) {
  if (typeof createdAt === "number") return createdAt + index;
  const base = Date.parse(createdAt);
  return Number.isNaN(base) ? createdAt : new Date(base + index).toISOString();
}

async function cloneQueuedSale(configHome, ids) {
  const [original] = await selectFromTillDatabase(configHome, "SELECT * FROM sales WHERE status = 'pending'");
  if (!original) throw new Error("the till queued no pending sale");
  const columns = Object.keys(original);
  const db = "sqlite:catalog.db";
  const placeholders = columns.map((_, index) => `$${index + 1}`).join(", ");
  const insert = `INSERT INTO sales (${columns.join(", ")}) VALUES (${placeholders})`;
  const requests = [
    { id: 0, cmd: "plugin:sql|load", args: { db } },
    {
      id: 1,
      cmd: "plugin:sql|execute",
      args: {
        db,
        query: "DELETE FROM sales WHERE client_transaction_id = $1",
        values: [original.client_transaction_id],
      },
    },
  ];
  ids.forEach((id, index) => {
    const values = columns.map((column) => {
      if (column === "client_transaction_id") return id;
      if (column === "created_at") return laterBy(original.created_at, index);
      return replaced(original[column], original.client_transaction_id, id);
    });
    requests.push({ id: index + 2, cmd: "plugin:sql|execute", args: { db, query: insert, values } });
  });
  const replies = await bridgeExchange(configHome, requests);
  const failed = replies.find((reply) => reply.error);
  if (failed) throw new Error(`cloning the queued sale: ${failed.error}`);
  return original;
}

/**
 * Waits until the server holds `count` sales of the cashier, polling every
 * millisecond; answers the (time, held) points at which the count changed.
 */
async function heldOverTime(server, count, since) {
  const points = [];
  let held = 0;
  const deadline = performance.now() + DRAIN_LIMIT_MS;
  let lastCheck = performance.now();
  while (held < count) {
    // The request log is cloned on each read, so it is read seldom: this
    // process also serves the till's requests.
    if (performance.now() - lastCheck > 500) {
      lastCheck = performance.now();
      const refused = server.requests("sales.complete_sale").find((entry) => entry.outcome === "refused");
      if (refused) throw new Error(`the server refused a queued sale (${refused.status})`);
    }
    if (performance.now() > deadline) throw new Error(`the server holds ${held} of ${count} sales`);
    const now = server.state.sales.filter((entry) => entry.cashier === CASHIER.id).length - since;
    if (now !== held) {
      points.push({ at: performance.now(), held: now });
      held = now;
    }
    await sleep(1);
  }
  return points;
}

/** Per-sale times from the count's steps: each step's time shared by the sales it added. */
function perSaleTimes(points, start) {
  const samples = [];
  let last = { at: start, held: 0 };
  for (const point of points) {
    const added = point.held - last.held;
    for (let i = 0; i < added; i += 1) samples.push((point.at - last.at) / added);
    last = point;
  }
  return samples;
}

async function directPosts(server, path, authorization, bodies) {
  const samples = [];
  for (const body of bodies) {
    const started = performance.now();
    const response = await fetch(`${server.url}${path}`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: authorization },
      body,
    });
    await response.arrayBuffer();
    samples.push(performance.now() - started);
    if (!response.ok) throw new Error(`a direct sale answered ${response.status}`);
  }
  return samples;
}

/**
 * Queues `SALES` copies of one real sale in a till and lets the till drain
 * them: one sale rung up in the real window while the server drops sales, its
 * queued row cloned with new ids through the stdio bridge while the window is
 * stopped, then the till started again, the cashier signed in, and the clock
 * run until the test double holds every clone. The till reaches the server
 * at `serverUrl` (the test double's own address unless a link stands between
 * them) with `env` added to its environment. `whileDraining` ({start, stop})
 * changes the link for the drain alone.
 */
export async function drainClonedSales({
  server,
  serverUrl = server.url,
  env = {},
  sales = SALES,
  whileDraining = null,
}) {
  const home = mkdtempSync(join(tmpdir(), "qpos-bench-drain-"));
  let till = null;
  try {
    // A real sale, queued because the server drops sales; the shift opens online.
    till = await startTill({ configHome: home, env });
    await activateAndSignIn(till.driver, { url: serverUrl });
    server.drop("sales.complete_sale");
    await openTill(till.driver, "500");
    await sellOffline(till.driver, SALE);
    const dropped = server.requests("sales.complete_sale");
    if (dropped.length === 0) throw new Error("the till sent no sale");
    const template = dropped[0];
    await till.stop();
    till = null;

    const ids = Array.from({ length: sales }, () => randomUUID());
    const original = await cloneQueuedSale(home, ids);
    // Enough stock on the server for every clone: a refused sale would end
    // its journey as failed and never be held.
    const item = server.state.bootstrap.items.find((entry) =>
      entry.barcodes?.some((code) => code.barcode === SALE.barcode),
    );
    if (!item) throw new Error(`no item with barcode ${SALE.barcode} on the server`);
    item.stock_qty = sales * 10;
    const since = server.state.sales.filter((entry) => entry.cashier === CASHIER.id).length;
    const sentBefore = server.requests("sales.complete_sale").length;
    server.clear();

    // Started again on the same folder: the cashier signs in, the till is
    // ready (the shift is open) and its first pass drains the outbox.
    whileDraining?.start();
    till = await startTill({ configHome: home, env });
    const { driver } = till;
    if (!(await driver.executeScript(INSTALL_CHANNEL_LOG))) throw new Error("no channel log in the page");
    await click(driver, "button", CASHIER.displayName);
    await typeInto(driver, 'input[aria-label="PIN"]', [CASHIER.pin]);
    await waitForText(driver, "button", "Log out");
    const ready = performance.now();
    const points = await heldOverTime(server, sales, since);
    const done = points[points.length - 1].at;
    whileDraining?.stop();
    const held = server.state.sales.filter((entry) => entry.cashier === CASHIER.id).slice(since);
    const heldIds = new Set(held.map((entry) => entry.client_transaction_id));
    const booked = new Map();
    for (const entry of held)
      booked.set(entry.client_transaction_id, (booked.get(entry.client_transaction_id) ?? 0) + 1);
    const sent = server.requests("sales.complete_sale").length - sentBefore;
    // The page's calls during the drain, on the page's clock.
    const calls = await driver.executeScript("return window.__qposChannelLog.filter((e) => e.answered !== null);");
    await till.stop();
    till = null;
    return {
      ids,
      template,
      original,
      ready,
      done,
      firstHeld: points[0],
      perSale: perSaleTimes(points, ready),
      missing: ids.filter((id) => !heldIds.has(id)).length,
      bookedTwice: [...booked.values()].filter((count) => count > 1).length,
      sent,
      calls,
    };
  } finally {
    await till?.stop();
    rmSync(home, { recursive: true, force: true });
  }
}

/** The bodies the till sent for its clones, each with a fresh id (a repeated id would only replay the first answer). */
export function directBodies(run) {
  return run.ids.map((id) => replaced(run.template.rawBody, run.original.client_transaction_id, `${id}-direct`));
}

/** A stdio-bridge shell on `configHome` whose calls answer their reply. */
function stdioShell(configHome) {
  const child = spawn(tillBinary, ["--stdio-bridge"], {
    env: { ...process.env, XDG_CONFIG_HOME: configHome, DISPLAY: "" },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const waiting = new Map();
  let next = 0;
  createInterface({ input: child.stdout }).on("line", (line) => {
    const reply = JSON.parse(line);
    waiting.get(reply.id)?.(reply);
    waiting.delete(reply.id);
  });
  return {
    async call(cmd, args) {
      const id = ++next;
      const reply = await new Promise((done) => {
        waiting.set(id, done);
        child.stdin.write(JSON.stringify({ id, cmd, args }) + "\n");
      });
      if (reply.error) throw new Error(`${cmd}: ${reply.error}`);
      return reply.ok;
    },
    stop: () =>
      new Promise((done) => {
        child.once("close", done);
        child.stdin.end();
      }),
  };
}

/**
 * The shell's calls for one drained sale, measured alone through the stdio
 * bridge on copies of the drained sale: the POST through its HTTP client and
 * the transaction that marks one sale synced with the invoice in its receipt
 * snapshot, as the page sends it (the page knows the snapshot from its list
 * of pending sales).
 */
async function shellPartsOfASale(server, run) {
  const home = mkdtempSync(join(tmpdir(), "qpos-bench-parts-"));
  const shell = stdioShell(home);
  try {
    const db = "sqlite:catalog.db";
    await shell.call("plugin:sql|load", { db });
    const columns = Object.keys(run.original);
    const insert = `INSERT INTO sales (${columns.join(", ")}) VALUES (${columns.map((_, i) => `$${i + 1}`).join(", ")})`;
    const ids = Array.from({ length: PARTS }, () => randomUUID());
    for (const id of ids) {
      const values = columns.map((column) => replaced(run.original[column], run.original.client_transaction_id, id));
      await shell.call("plugin:sql|execute", { db, query: insert, values });
    }
    const headers = [
      ["Content-Type", "application/json"],
      ["Authorization", run.template.authorization],
    ];
    const parts = { fetch: [], mark: [] };
    for (const id of ids) {
      let started = performance.now();
      await shell.call("plugin:http|fetch", {
        url: `${server.url}${run.template.path}`,
        method: "POST",
        headers,
        body: replaced(run.template.rawBody, run.original.client_transaction_id, `${id}-parts`),
        connectTimeout: 8000,
      });
      parts.fetch.push(performance.now() - started);
      const snapshot = replaced(run.original.receipt_snapshot, run.original.client_transaction_id, id);
      started = performance.now();
      await shell.call("plugin:sql|batch", {
        db,
        queries: [
          "UPDATE sales SET status = 'synced', sales_invoice = $2, synced_at = $3, error_message = NULL WHERE client_transaction_id = $1",
          "UPDATE sales SET receipt_snapshot = $2 WHERE client_transaction_id = $1",
        ],
        statements: [
          [0, [id, "SINV-PARTS", new Date().toISOString()]],
          [1, [id, snapshot]],
        ],
      });
      parts.mark.push(performance.now() - started);
    }
    return parts;
  } finally {
    await shell.stop();
    rmSync(home, { recursive: true, force: true });
  }
}

/** Round trips (ms) of the logged calls of `kind`, as the page saw them. */
function roundTrips(calls, kind) {
  return calls.filter((entry) => entry.kind === kind).map((entry) => entry.answered - entry.sent);
}

/** Time (ms) the page had a call of `kindA` and one of `kindB` in flight together. */
function overlapped(calls, kindA, kindB) {
  const spans = (kind) => calls.filter((entry) => entry.kind === kind).map((entry) => [entry.sent, entry.answered]);
  const others = spans(kindB);
  let total = 0;
  let next = 0;
  for (const [from, to] of spans(kindA)) {
    while (next < others.length && others[next][1] <= from) next += 1;
    for (let k = next; k < others.length && others[k][0] < to; k += 1) {
      total += Math.max(0, Math.min(to, others[k][1]) - Math.max(from, others[k][0]));
    }
  }
  return total;
}

export async function outboxDrain() {
  const section = new Section("page: outbox drain, 1,000 queued sales");
  const server = await startServer();
  try {
    const run = await drainClonedSales({ server });
    // The test double's own cost: the same bodies, the till's own auth header.
    const directStart = performance.now();
    const direct = await directPosts(server, run.template.path, run.template.authorization, directBodies(run));
    const directTotal = performance.now() - directStart;

    const parts = await shellPartsOfASale(server, run);

    // The fastest direct POST here is the shell's own client alone: Node's
    // fetch shares its thread with the test double it posts to.
    const fastest = "shell alone: the sale's POST through its HTTP client (stdio bridge)";
    const fetchRow = section.add(fastest, parts.fetch);
    section.add("till outbox drain (per sale)", run.perSale, { baseline: fastest });
    const nodeRow = section.add(
      "direct POST of a sale from Node (which also runs the test double), one at a time",
      direct,
      {
        baseline: fastest,
      },
    );
    const markRow = section.add("shell alone: transaction marking one sale synced (stdio bridge)", parts.mark);
    const postRow = section.add(
      "till: a sale's POST, sent to answered in the page",
      roundTrips(run.calls, "sale-post"),
    );
    const stores = roundTrips(run.calls, "sale-store");
    const storeRow = section.add("till: a transaction storing sales' outcomes, sent to answered in the page", stores);
    const perSale = section.rows.find((row) => row.name === "till outbox drain (per sale)").stats.median;
    const storeTime = stores.reduce((sum, ms) => sum + ms, 0);
    const storeWhilePosting = storeTime > 0 ? overlapped(run.calls, "sale-store", "sale-post") / storeTime : 0;
    section.whereTheTimeGoes =
      `Of the till's ${formatMs(perSale)} a sale (median), the page waits ${formatMs(postRow.stats.median)} for the sale's POST ` +
      `(the shell alone through the stdio bridge ${formatMs(fetchRow.stats.median)}, Node's own POST ${formatMs(nodeRow.stats.median)}); ` +
      `the remaining ${formatMs(Math.max(0, perSale - postRow.stats.median))} are the page's work and the hops between one answer and the next send. ` +
      `Outcomes are stored behind the sends: ${SALES} sales in ${stores.length} transactions (${(SALES / Math.max(1, stores.length)).toFixed(1)} sales each), ` +
      `${formatMs(storeRow.stats.median)} each in the page (one sale's alone through the stdio bridge ${formatMs(markRow.stats.median)}), ` +
      `${(storeWhilePosting * 100).toFixed(0)}% of that time with a POST in flight`;
    const drainTotal = run.done - run.ready;
    section.note(
      `Till: ${SALES} sales held by the server ${formatMs(drainTotal)} after the till was ready (the "Log out" button seen after the PIN): ` +
        `${(SALES / (drainTotal / 1000)).toFixed(1)} sales/s; from the first sale held to the last ${formatMs(run.done - run.firstHeld.at)} ` +
        `(${((SALES - run.firstHeld.held) / ((run.done - run.firstHeld.at) / 1000)).toFixed(1)} sales/s). ${run.missing} of the cloned ids missing from the server.`,
    );
    const lastOf = (kind) =>
      Math.max(...run.calls.filter((entry) => entry.kind === kind).map((entry) => entry.answered));
    section.note(
      `The last outcome was stored ${formatMs(Math.max(0, lastOf("sale-store") - lastOf("sale-post")))} after the last POST's answer (page clock).`,
    );
    section.note(
      `Direct: ${SALES} POSTs in ${formatMs(directTotal)}: ${(SALES / (directTotal / 1000)).toFixed(1)} sales/s.`,
    );
    section.note(
      `One till under WebKitWebDriver, activated against the in-process test double on 127.0.0.1, the shift opened in the window; one sale rung up while the server dropped sales, its queued row cloned ${SALES} times with new client transaction ids through the stdio bridge while the window was stopped. The per-sale drain samples come from polling the server's stored sales every millisecond: each step in the count shares its time among the sales it added. The baseline is the shell's own HTTP client alone: the same POST (the body the till itself sent, a fresh id each, the till's own Authorization header) through --stdio-bridge, ${PARTS} times one after another, timed from the request line written to its reply read; Node's figure is each POST's round trip from this Node process, which also runs the test double and so shares its thread with it. The till sends its sales one at a time in order, one HTTP call each through the shell's client; each sale's outcome (marked synced with the invoice in its receipt snapshot, known from the pass's list of pending sales) is stored while the next sale is sent, the outcomes that wait for a store together in one transaction (SQLite in WAL mode, synchronous commits); the POST and store figures "in the page" come from a log of every call the page sent during the drain, on the page's clock, which counts whole milliseconds.`,
    );
    return section;
  } finally {
    await server.stop();
  }
}
