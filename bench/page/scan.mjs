// Scan to cart: with a 50,000-item catalogue in the real window, a scanner's
// codes typed as real X key events (all sent at once, as a scanner's, then
// Enter) into the till, timed by the page's own clock from the code's first
// key, and from its Enter, to the painted frame that shows its cart line; with
// the cart at 1, 30 and 100 lines, single codes and bursts of 3 and 10. The
// baseline: the same keys typed into a plain input on the same page, plus the
// look-up's two statements alone through the shell's stdio bridge.
import { spawn } from "node:child_process";
import { rmSync } from "node:fs";
import { createInterface } from "node:readline";
import { By, until } from "../../tests/e2e/node_modules/selenium-webdriver/index.js";
import { expectFocusOn, focusWindowOf, pressKey, scanBurst } from "../../tests/e2e/scanner.mjs";
import { INSTALL_CHANNEL_LOG, callsBetween } from "./channel-log.mjs";
import { BATCH_RUNNING, REFRESH_DONE, START_REFRESH } from "./refresh-press.mjs";
import {
  AWAIT_KEY_LOG,
  INSTALL_KEY_LOG,
  MARK_KEY_LOG,
  RESUME_HELD_RUNS,
  STOP_HELD_RUNS,
  keyTapTill,
  pageClockOffset,
  withSendTimes,
} from "./key-log.mjs";
import { Section, formatMs, summarise } from "./stats.mjs";
import { sleep, tillBinary, tillUnderDriver, tillWithBigCatalogue } from "./till.mjs";

const ITEMS = 50_000;
const SINGLES = 40; // scans measured at each cart size
const CART_SIZES = [1, 30, 100];
const BURSTS = [
  { size: 3, times: 12 },
  { size: 10, times: 8 },
];
const PLAIN_SCANS = 40;
// QPOS_BENCH_SHELL_HOLDS=0: the shell holds no keys (every key reaches the
// page by itself, as before it held any), for a comparison on the same load.
const SHELL_HOLDS_KEYS = process.env.QPOS_BENCH_SHELL_HOLDS !== "0";
const REFRESH_SCANS = 10; // scans while a refresh's batch runs
const SEARCH_FIELD = 'input[placeholder="Scan, or type a code (e.g. 3*SKU010 for qty 3)..."]';
const NO_LINE_MS = 20_000;
// A burst's codes come one after another as a scanner types them, this many
// milliseconds a key; each code's own keys in one go.
const SCANNER_MS_A_KEY = 2;
// As the till's scan router reads a burst: the longest gap between a
// scan's keys, and the fewest characters that show a scanner's pace.
const SCAN_KEY_GAP_MS = 20;
const SCAN_MIN_LENGTH = 3;

const CODE_QUERY =
  "SELECT item_code, item_name, item_group, stock_uom, price, image_thumbnail, stock_qty, max_discount, is_stock_item, allow_fraction, (SELECT barcode FROM item_barcodes WHERE item_barcodes.item_code = items.item_code ORDER BY barcode LIMIT 1) as barcode FROM items WHERE item_code = $1 COLLATE NOCASE LIMIT 1";
const BARCODE_QUERY =
  "SELECT items.item_code, items.item_name, items.item_group, items.stock_uom, items.price, items.image_thumbnail, items.stock_qty, items.max_discount, items.is_stock_item, items.allow_fraction, item_barcodes.barcode as barcode FROM item_barcodes JOIN items ON items.item_code = item_barcodes.item_code WHERE item_barcodes.barcode = $1 COLLATE NOCASE LIMIT 1";

/** The k-th scanned item, spread over the catalogue: its code and its one barcode. */
function scanned(k) {
  const i = (k * 7919 + 13) % ITEMS;
  return { itemCode: `ITEM-${String(i).padStart(6, "0")}`, barcode: `89${String(i).padStart(8, "0")}0` };
}

/** The shell over its stdio bridge on the till's own folder. */
function stdioShell(configHome) {
  const child = spawn(tillBinary, ["--stdio-bridge"], {
    env: { ...process.env, XDG_CONFIG_HOME: configHome },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const waiting = new Map();
  let nextId = 1;
  createInterface({ input: child.stdout }).on("line", (line) => {
    const reply = JSON.parse(line);
    waiting.get(reply.id)?.(reply);
    waiting.delete(reply.id);
  });
  const call = (cmd, args) =>
    new Promise((done, failed) => {
      const id = nextId++;
      waiting.set(id, (reply) => ("error" in reply ? failed(new Error(reply.error)) : done(reply.ok)));
      child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
    });
  return {
    call,
    async stop() {
      child.stdin.end();
      if (child.exitCode === null) await new Promise((done) => child.once("exit", done));
    },
  };
}

/** Milliseconds of one barcode's look-up as the till runs it: by code (no row) and by barcode, sent at once. */
async function lookUp(shell, db, barcode) {
  const start = process.hrtime.bigint();
  const [byCode, byBarcode] = await Promise.all([
    shell.call("plugin:sql|select", { db, query: CODE_QUERY, values: [barcode] }),
    shell.call("plugin:sql|select", { db, query: BARCODE_QUERY, values: [barcode] }),
  ]);
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (byCode.length !== 0 || byBarcode.length !== 1) throw new Error(`the look-up of ${barcode} found the wrong rows`);
  return ms;
}

const median = (values) => (values.length === 0 ? 0 : summarise(values).median);
const p95 = (values) => (values.length === 0 ? 0 : summarise(values).p95);

/**
 * The codes the X server did not stamp as a scanner's: a gap over the scan
 * gap between their first keys' own times. A loaded X server may take the
 * test scanner's one write in two, and the till then reads the first key as
 * a person's and the rest as a scan.
 */
function splitByServer(keys, codes) {
  const split = [];
  let start = 0;
  for (const code of codes) {
    const enter = keys.findIndex((k, at) => at >= start && k.key === "Enter");
    const own = keys.slice(start, enter < 0 ? undefined : enter + 1);
    const gaps = own.slice(1, SCAN_MIN_LENGTH).map((k, i) => k.stamp - own[i].stamp);
    if (gaps.some((gap) => gap > SCAN_KEY_GAP_MS)) split.push({ code: code.itemCode, gaps });
    if (enter < 0) break;
    start = enter + 1;
  }
  return split;
}

// Scans typed again because the X server split them (see splitByServer).
const redone = [];
const RETRIES = 3;

/**
 * Types `codes` as one burst of X key events and answers, per code, its
 * first key, its Enter and its line's frame (page clock), with every key.
 * A code's keys were sent when the scanner wrote them to the X server
 * (CLOCK_MONOTONIC), on the page's clock by `clock.offset`. A burst whose
 * missing lines the X server's stamps explain is undone and typed again.
 */
async function typeCodes(driver, codes, expectLines, clock) {
  const linesBefore = expectLines ? await cartLineCount(driver) : 0;
  for (let attempt = 1; ; attempt += 1) {
    const typed = await typeCodesOnce(driver, codes, expectLines, clock);
    if (typed.missing.length === 0) return typed;
    const split = splitByServer(typed.log.keys, codes);
    const explained = typed.missing.every((code) => split.some((s) => s.code === code));
    if (!explained || attempt === RETRIES)
      throw new Error(`no cart line for ${typed.missing.join(", ")} after their scan`);
    redone.push(...split.filter((s) => typed.missing.includes(s.code)));
    await driver.executeScript("window.__qposKeyLog.expected.clear();");
    await pressKey("Escape");
    await undoTo(driver, (await cartLineCount(driver)) - linesBefore, linesBefore);
  }
}

async function typeCodesOnce(driver, codes, expectLines, clock) {
  const keyCount = codes.reduce((sum, code) => sum + code.barcode.length + 1, 0);
  const from = await driver.executeScript(MARK_KEY_LOG, keyCount, expectLines ? codes.map((c) => c.itemCode) : []);
  const writes = await scanBurst(
    codes.map((c) => c.barcode),
    { codeGapMs: SCANNER_MS_A_KEY * (codes[0].barcode.length + 1) },
  );
  if (writes.length !== codes.length)
    throw new Error(`the scanner wrote ${codes.length} codes in ${writes.length} writes`);
  const log = await driver.executeAsyncScript(AWAIT_KEY_LOG, from, NO_LINE_MS);
  if (log.missing.length > 0) return { missing: log.missing, log };
  const { keys } = log;
  if (keys.length !== keyCount) throw new Error(`${keys.length} of the scan's ${keyCount} keys reached the page`);
  const perCode = [];
  let start = 0;
  for (const [index, code] of codes.entries()) {
    const enter = keys.findIndex((k, at) => at >= start && k.key === "Enter");
    if (enter < 0) throw new Error(`no Enter of ${code.barcode} reached the page`);
    const own = withSendTimes(keys.slice(start, enter + 1), writes[index] - clock.offset);
    const line = log.lines.find((l) => l.code === code.itemCode);
    perCode.push({ first: own[0], enter: own.at(-1), keys: own, line });
    start = enter + 1;
  }
  return { perCode, keys: perCode.flatMap((c) => c.keys), missing: [] };
}

async function cartLineCount(driver) {
  return driver.executeScript("return document.querySelectorAll('[data-testid=\"cart-line\"]').length;");
}

/** Undoes the last `count` additions (F9) and waits for the cart to hold `lines` lines. */
async function undoTo(driver, count, lines) {
  if (count > 0) await pressKey("F9", { times: count });
  await driver.wait(
    async () => (await cartLineCount(driver)) === lines,
    NO_LINE_MS,
    `the cart did not come back to ${lines} lines`,
  );
  await sleep(150); // the search for the emptied field, and its tiles
}

export async function scanToCart() {
  const section = new Section("page: scan to cart, 50,000 items");
  const { server, home, till } = await tillWithBigCatalogue({
    items: ITEMS,
    version: "scan",
    folderPrefix: "qpos-bench-scan-",
    ...keyTapTill,
  });
  let shell = null;
  try {
    const { driver } = till;
    await driver.manage().setTimeouts({ script: 600_000 });
    const field = await driver.wait(until.elementLocated(By.css(SEARCH_FIELD)), 60_000);
    if (!(await driver.executeScript(INSTALL_CHANNEL_LOG))) throw new Error("no channel log in the page");
    if (!(await driver.executeScript(INSTALL_KEY_LOG))) throw new Error("no key log in the page");
    const clock = await pageClockOffset(driver);
    const tillPid = tillUnderDriver(till.driverPid);
    await focusWindowOf(tillPid);
    await field.click();
    await sleep(1_000);

    // The baseline's keys first: the same codes into a plain input, which no
    // scan router serves, so the shell holds none of its keys.
    if (!(await driver.executeAsyncScript(STOP_HELD_RUNS))) throw new Error("the shell went on holding keys");
    if (!(await driver.executeScript("return window.__qposKeyLog.addPlainInput();"))) throw new Error("no plain input");
    if (!(await driver.executeScript("return window.__qposKeyLog.focusPlain();")))
      throw new Error("the plain input did not take the focus");
    const plain = [];
    for (let k = 0; k < PLAIN_SCANS; k += 1) {
      const typed = await typeCodes(driver, [scanned(1000 + k)], false, clock);
      if (typed.keys.some((key) => key.source !== "plain"))
        throw new Error("a key meant for the plain input reached the till");
      plain.push(typed.perCode[0]);
      await driver.executeScript("window.__qposKeyLog.clearPlain();");
      await sleep(100);
    }
    await driver.executeScript("window.__qposKeyLog.plainFrame.remove();");
    if (SHELL_HOLDS_KEYS && (await driver.executeScript(RESUME_HELD_RUNS)) === 0)
      throw new Error("the scan router asked for no held keys");
    await field.click();
    await expectFocusOn(tillPid);
    await undoTo(driver, 0, 0);

    const singles = new Map();
    let next = 0;
    for (const size of CART_SIZES) {
      if (size > 1) {
        const fill = Array.from({ length: size - 1 }, (_, i) => scanned(5000 + i));
        await typeCodes(driver, fill, true, clock);
      }
      await undoTo(driver, 0, size - 1);
      const runs = [];
      for (let s = 0; s < SINGLES; s += 1) {
        const typed = await typeCodes(driver, [scanned(next++)], true, clock);
        runs.push(typed);
        await undoTo(driver, 1, size - 1);
      }
      singles.set(size, runs);
      await undoTo(driver, size - 1, 0);
    }
    const bursts = new Map();
    for (const { size, times } of BURSTS) {
      const runs = [];
      for (let b = 0; b < times; b += 1) {
        const codes = Array.from({ length: size }, () => scanned(next++));
        runs.push(await typeCodes(driver, codes, true, clock));
        await undoTo(driver, size, 0);
      }
      bursts.set(size, runs);
    }
    // Scans while a refresh's write batch runs: each scan's Enter goes as soon
    // as the page has posted the batch.
    const duringRefresh = [];
    for (let r = 0; r < REFRESH_SCANS; r += 1) {
      const since = await driver.executeScript("return performance.now();");
      if (!(await driver.executeScript(START_REFRESH))) throw new Error("no Refresh catalog button");
      await driver.wait(
        () => driver.executeScript(BATCH_RUNNING, since),
        NO_LINE_MS * 6,
        "the refresh posted no batch",
      );
      const typed = await typeCodes(driver, [scanned(next++)], true, clock);
      const batch = await driver.executeScript(
        'return window.__qposChannelLog.find((e) => e.kind === "large" && e.sent >= arguments[0]);',
        since,
      );
      duringRefresh.push({ typed, batch });
      await driver.wait(() => driver.executeScript(REFRESH_DONE), NO_LINE_MS * 6, "the refresh did not end");
      await undoTo(driver, 1, 0);
    }
    await expectFocusOn(tillPid);
    const clockAfter = await pageClockOffset(driver);

    // The look-up alone on the same file, the window idle.
    shell = stdioShell(home);
    const db = await shell.call("plugin:sql|load", { db: "sqlite:catalog.db" });
    for (let k = 0; k < 5; k += 1) await lookUp(shell, db, scanned(k).barcode);
    const lookups = [];
    for (let k = 0; k < PLAIN_SCANS; k += 1) lookups.push(await lookUp(shell, db, scanned(k).barcode));

    // Figures.
    // A key the shell held back is handled once the shell has held it: from
    // its own time stamp to the shell's handler (the X server's clock is the
    // shell's monotonic clock). The page reads its whole run in one task.
    const handledMs = (keys) => keys.map((k) => (k.held ? k.lag : k.handled - k.at));
    const plainKeys = plain.flatMap((p) => p.keys);
    section.add("plain input: a key handled", handledMs(plainKeys));
    const scanKeys = [...singles.values()].flat().flatMap((t) => t.perCode.flatMap((c) => c.keys));
    section.add("till: a key of a scan handled", handledMs(scanKeys), { baseline: "plain input: a key handled" });
    const runsRead = [...singles.values()]
      .flat()
      .flatMap((t) => t.perCode.map((c) => c.keys.filter((k) => k.held).at(-1)))
      .filter((k) => k !== undefined);
    section.add(
      "till: a run of held keys read by the page",
      runsRead.map((k) => k.handled - k.at),
    );

    const enterBase = "plain input: Enter to its painted frame, plus the look-up alone";
    section.add(
      enterBase,
      plain.map((p, k) => p.enter.painted - p.enter.sent + lookups[k]),
    );
    const firstBase = "plain input: first key to the frame after Enter, plus the look-up alone";
    for (const size of CART_SIZES) {
      section.add(
        `Enter to the painted line, cart of ${size}`,
        singles.get(size).map((t) => t.perCode[0].line.painted - t.perCode[0].enter.sent),
        { baseline: enterBase },
      );
    }
    section.add(
      firstBase,
      plain.map((p, k) => p.enter.painted - p.first.sent + lookups[k]),
    );
    for (const size of CART_SIZES) {
      section.add(
        `first key to the painted line, cart of ${size}`,
        singles.get(size).map((t) => t.perCode[0].line.painted - t.perCode[0].first.sent),
        { baseline: firstBase },
      );
    }
    section.add(
      "Enter to the painted line, while a refresh's batch runs",
      duringRefresh.map(({ typed }) => typed.perCode[0].line.painted - typed.perCode[0].enter.sent),
      { baseline: "Enter to the painted line, cart of 1" },
    );
    for (const [size, runs] of bursts) {
      section.add(
        `burst of ${size}: each line after its Enter`,
        runs.flatMap((t) => t.perCode.map((c) => c.line.painted - c.enter.sent)),
        { baseline: enterBase },
      );
      section.add(
        `burst of ${size}: the last line after its Enter`,
        runs.map((t) => t.perCode.at(-1).line.painted - t.perCode.at(-1).enter.sent),
        { baseline: enterBase },
      );
      section.add(
        `burst of ${size}: the last line after the burst's first key`,
        runs.map((t) => t.perCode.at(-1).line.painted - t.perCode[0].first.sent),
      );
    }

    // Where the time goes, from this run's logs.
    const all = [...singles.values()].flat();
    const codeLength = scanned(0).barcode.length + 1;
    const waits = scanKeys.map((k) => k.at - k.sent);
    const plainWaits = plainKeys.map((k) => k.at - k.sent);
    const stampGaps = (list) =>
      list.flatMap((t) => t.perCode.flatMap((c) => c.keys.slice(1).map((k, i) => k.stamp - c.keys[i].stamp)));
    const heldShare = scanKeys.filter((k) => k.held).length;
    section.note(
      redone.length === 0
        ? "No scan was typed again (a scan whose first keys the X server stamped more than the scan gap apart would have been)."
        : `${redone.length} scans were typed again: the X server stamped their first keys more than ${SCAN_KEY_GAP_MS} ms apart (gaps ${redone.map((r) => r.gaps.join("/")).join(", ")} ms), as a scanner's keys never come, and the till read the keys before the gap as a person's and the rest as a scan of their own; each burst they were in was undone and typed again.`,
    );
    if (!SHELL_HOLDS_KEYS) section.note("QPOS_BENCH_SHELL_HOLDS=0: the shell held no keys in this run.");
    section.note(
      `Held keys: ${heldShare} of the single scans' ${scanKeys.length} keys were held back by the shell and reached the page in runs (${runsRead.length} runs); the others, each code's first key among them, came one by one. A held key's "handled" is the shell's: from its own time stamp to the shell holding it, ${formatMs(median(scanKeys.filter((k) => k.held).map((k) => k.lag)))} (median); the page read a whole run in ${formatMs(median(runsRead.map((k) => k.handled - k.at)))} (median).`,
    );
    section.note(
      `Keys: ${codeLength} a code (${codeLength - 1} digits and Enter), each code's keys sent to the X server in one write, as close as a scanner's, and a burst's codes ${SCANNER_MS_A_KEY} ms a key apart (scanner-keys.py); their own time stamps (the X server's) lie ${formatMs(median(stampGaps(all)))} apart (median). A key waited ${formatMs(median(waits))} (median; 95th percentile ${formatMs(p95(waits))}) between its sending and the page's first listener in the till, ${formatMs(median(plainWaits))} (${formatMs(p95(plainWaits))}) in the plain input: a key that takes longer to handle than the scanner's gap makes the next ones queue.`,
    );
    const channel = await driver.executeScript("return window.__qposChannelLog;");
    const breakdownOf = ({ perCode: [c] }) => {
      const lookupsSent = callsBetween(channel, "lookup", c.enter.at, c.line.dom);
      const searches = callsBetween(channel, "search", c.first.at, c.enter.at);
      const firstSent = lookupsSent[0]?.sent ?? c.enter.at;
      const lastAnswered = lookupsSent.at(-1)?.answered ?? firstSent;
      return {
        queue: c.enter.at - c.enter.sent,
        handling: handledMs(c.keys).reduce((sum, ms) => sum + ms, 0),
        searches: searches.length,
        toLookup: firstSent - c.enter.at,
        lookups: lastAnswered - firstSent,
        render: c.line.dom - lastAnswered,
        toPaint: c.line.painted - c.line.dom,
      };
    };
    const breakdown = all.map(breakdownOf);
    const m = (key) => formatMs(median(breakdown.map((b) => b[key])));
    section.note(
      `Where a single scan's time goes (medians over its ${all.length} scans): its keys' handling adds up to ${m("handling")} (the held ones' in the shell; the page's reading of their run apart, above), and its Enter reached the page ${m("queue")} after it was sent; the code's digits sent ${median(breakdown.map((b) => b.searches))} searches; from the Enter reaching the page to the look-up sent ${m("toLookup")}; the look-up's two calls (code and barcode, sent together) ${m("lookups")}; the answer to the cart line in the DOM ${m("render")}; the DOM change to its painted frame ${m("toPaint")}. The look-up alone through the stdio bridge: ${formatMs(median(lookups))}.`,
    );
    const refreshLookups = duringRefresh.map(({ typed, batch }) => {
      const [c] = typed.perCode;
      const calls = callsBetween(channel, "lookup", c.enter.at, c.line.dom);
      const answered = calls.at(-1)?.answered ?? c.line.dom;
      return { ms: answered - (calls[0]?.sent ?? c.enter.at), inBatch: answered < (batch?.answered ?? Infinity) };
    });
    const idleLookups = breakdown.map((b) => b.lookups);
    section.note(
      `While a refresh's batch ran (${REFRESH_SCANS} scans, each Enter sent once the page had posted the batch of a "Refresh catalog" press; the cart of 1): the look-up's calls took ${formatMs(median(refreshLookups.map((l) => l.ms)))} (median; ${formatMs(p95(refreshLookups.map((l) => l.ms)))} at the 95th percentile), against ${formatMs(median(idleLookups))} (${formatMs(p95(idleLookups))}) with no refresh; ${refreshLookups.filter((l) => l.inBatch).length} of the ${REFRESH_SCANS} look-ups were answered before the batch, the others waited for it.`,
    );
    const refreshBreakdown = duringRefresh.map(({ typed }) => breakdownOf(typed));
    const both = (key) => {
      const values = refreshBreakdown.map((b) => b[key]);
      return `${formatMs(median(values))} (${formatMs(p95(values))}; ${m(key)} with no refresh)`;
    };
    section.note(
      `Where a scan's time went while a refresh's batch ran (median, 95th percentile in brackets, over its ${REFRESH_SCANS} scans): its Enter reached the page ${both("queue")}; from there to the look-up sent ${both("toLookup")}; the look-up's calls ${both("lookups")}; the answer to the cart line in the DOM ${both("render")}; the DOM change to its painted frame ${both("toPaint")}.`,
    );
    const firstKeys = [...all.map((t) => t.perCode[0].first), ...plain.map((p) => p.first)];
    const firstTrips = firstKeys.map((k) => k.at - k.sent);
    const stampsAfterWrite = summarise(firstKeys.map((k) => k.stamp - k.sent));
    section.note(
      `Clocks: the page's clock was read against the shell's CLOCK_MONOTONIC ("clock" on the --bench-echo channel, 40 round trips) before and after the scans: the offsets agree within ${formatMs(Math.abs(clockAfter.offset - clock.offset))}, each known to ${formatMs(clock.spread)} / ${formatMs(clockAfter.spread)} (the shortest round trip; the upper bound is used, so a page moment never reads earlier than it was). A code's first key reached the page's first listener ${formatMs(median(firstTrips))} (median; ${formatMs(p95(firstTrips))} at the 95th percentile) after the scanner wrote it: the X server, the window's process and the web process, all counted in the figures above. Its own time stamp, as WebKit hands it to the page (the event's timeStamp), lay ${formatMs(stampsAfterWrite.median)} after the write (median; ${formatMs(stampsAfterWrite.min)} to ${formatMs(stampsAfterWrite.max)}): the X server's time as it took the key, on the page's clock, which the search benchmark's clocks start from.`,
    );
    const firstHandled = all.map((t) => t.perCode[0].first).map((k) => k.handled - k.at);
    const otherHandled = handledMs(all.flatMap((t) => t.perCode[0].keys.slice(1)));
    section.note(
      `A code's first key reaches the page through the web view and types into the search field before anyone knows a scanner's keys follow it: it was handled in ${formatMs(median(firstHandled))} (median; ${formatMs(p95(firstHandled))} at the 95th percentile), its other keys in ${formatMs(median(otherHandled))} (${formatMs(p95(otherHandled))}). Were the shell to hold a first key too until it knew, every key a person types would wait the scan gap (${SCAN_KEY_GAP_MS} ms by the keys' own times, and longer on a loaded window) before reaching the page.`,
    );
    const frameMs = (keys) => keys.map((k) => k.painted - k.frame);
    section.note(
      `The plain input: a key handled ${formatMs(median(handledMs(plainKeys)))} (95th percentile ${formatMs(p95(handledMs(plainKeys)))}), the style, layout and paint of the frame after it ${formatMs(median(frameMs(plainKeys)))}.`,
    );
    for (const size of CART_SIZES) {
      const runs = singles.get(size);
      const keys = runs.flatMap((t) => t.perCode[0].keys);
      section.note(
        `Cart of ${size}: a key handled ${formatMs(median(handledMs(keys)))} (95th percentile ${formatMs(p95(handledMs(keys)))}), the style, layout and paint of the frame after it ${formatMs(median(frameMs(keys)))}; the line's DOM change to its painted frame ${formatMs(median(runs.map((t) => t.perCode[0].line.painted - t.perCode[0].line.dom)))}.`,
      );
    }
    section.note(
      `One till under WebKitWebDriver, activated against the test double, which served ${ITEMS} items with one barcode each; the till open at the till screen, the X input focus checked on its window before and after the scans. Each code is typed with real X key events (XTEST, a code's keys in one write, a burst's codes ${SCANNER_MS_A_KEY} ms a key apart, scanner-keys.py) into the search field; a scan's clocks start at the scanner's act: when scanner-keys.py wrote the code's keys to the X server (its CLOCK_MONOTONIC reading just before the write; the X server stamps its key events on that clock), so the first key's whole trip (X server, the window's process, the web process, the page) is counted; or when its Enter was sent: that write plus the time between the Enter's and the first key's own time stamps (the X server's, whole milliseconds), so an Enter that waited behind slower keys counts its wait; the clocks stop when the frame that shows its cart line is painted: the first animation frame after the line is in the DOM (MutationObserver), once that frame's rendering task has ended (a message posted from its requestAnimationFrame callback), on the page's clock read on CLOCK_MONOTONIC through an offset the page measured against the shell's clock (see the clock note). A key counts as handled once the task that dispatched it has ended (a message posted from its keydown); a key the shell held back, once the shell held it (from its X time stamp, on the shell's monotonic clock), and the page's reading of its run is shown apart; a held key reaches the page when its run does, its Enter's clock starts from the time stamps as every key's does. Cart of N: N - 1 lines of other items are in the cart and the scan adds the Nth; after each scan F9 undoes it. Bursts start from an empty cart; each of their codes is a new line. The scans during a refresh start from an empty cart too. The plain input is an input in a frame of its own on the same page (so the till's listeners do not see its keys), the shell holding none of its keys (the scan router's calls for held keys wait in the page meanwhile), with the same codes typed the same way; its figures add the look-up's two statements alone, run through --stdio-bridge on the same catalog.db after the window's scans.`,
    );
    return section;
  } finally {
    await shell?.stop();
    await till.stop();
    await server.stop();
    rmSync(home, { recursive: true, force: true });
  }
}
