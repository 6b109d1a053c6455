// Scan to cart: with a 50,000-item catalogue in the real window, a scanner's
// code typed into the till's search field followed by Enter (WebDriver sends
// the keys at once), timed by the page's own clock from the Enter keydown to
// the first animation frame after the item's cart line appeared. Baseline:
// the same code's look-up alone (the two statements the till runs for a
// barcode) through the shell's stdio bridge on the same catalog.db, plus one
// frame of the page.
import { spawn } from "node:child_process";
import { rmSync } from "node:fs";
import { createInterface } from "node:readline";
import { By, Key, until } from "../../tests/e2e/node_modules/selenium-webdriver/index.js";
import { INSTALL_CHANNEL_LOG, callsBetween, callsPendingAt } from "./channel-log.mjs";
import { Section, formatMs, summarise } from "./stats.mjs";
import { sleep, tillBinary, tillWithBigCatalogue } from "./till.mjs";

const ITEMS = 50_000;
const SCANS = 60;
const CART_LINES_KEPT = 10; // the cart is emptied (F9) after this many lines
const SEARCH_FIELD = 'input[placeholder="Scan, or type a code (e.g. 3*SKU010 for qty 3)..."]';
const NO_LINE_MS = 10_000;

const CODE_QUERY =
  "SELECT item_code, item_name, item_group, stock_uom, price, image_thumbnail, stock_qty, max_discount, is_stock_item, allow_fraction, (SELECT barcode FROM item_barcodes WHERE item_barcodes.item_code = items.item_code ORDER BY barcode LIMIT 1) as barcode FROM items WHERE item_code = $1 COLLATE NOCASE LIMIT 1";
const BARCODE_QUERY =
  "SELECT items.item_code, items.item_name, items.item_group, items.stock_uom, items.price, items.image_thumbnail, items.stock_qty, items.max_discount, items.is_stock_item, items.allow_fraction, item_barcodes.barcode as barcode FROM item_barcodes JOIN items ON items.item_code = item_barcodes.item_code WHERE item_barcodes.barcode = $1 COLLATE NOCASE LIMIT 1";

/** The k-th scanned item, spread over the catalogue: its code and its one barcode. */
function scanned(k) {
  const i = (k * 7919 + 13) % ITEMS;
  return { itemCode: `ITEM-${String(i).padStart(6, "0")}`, barcode: `89${String(i).padStart(8, "0")}0` };
}

// Arms a one-shot probe: the Enter keydown's time stamp starts the clock; the first DOM change that shows the
// item's cart line, then the next animation frame, stop it.
const ARM_PROBE = `
  const [fieldSelector, itemCode] = arguments;
  const field = document.querySelector(fieldSelector);
  const probe = { enter: null, dispatched: null, dom: null, frame: null };
  window.__scanProbe = probe;
  // WebKit stamps every key of one WebDriver command with the moment the
  // command sent them, so the Enter's time stamp is when the scanner's code
  // was sent whole; the page dispatches the keys one after the other.
  const onKey = (event) => {
    if (event.key !== "Enter") return;
    probe.enter = event.timeStamp;
    probe.dispatched = performance.now();
    field.removeEventListener("keydown", onKey, true);
  };
  field.addEventListener("keydown", onKey, true);
  const line = '[data-testid="cart-line"][data-item-code="' + itemCode + '"]';
  const observer = new MutationObserver(() => {
    if (probe.enter === null || document.querySelector(line) === null) return;
    observer.disconnect();
    probe.dom = performance.now();
    requestAnimationFrame(() => { probe.frame = performance.now(); });
  });
  observer.observe(document.body, { childList: true, subtree: true });
  probe.disconnect = () => observer.disconnect();
`;

const AWAIT_PROBE = `
  const [limit, done] = arguments;
  const started = performance.now();
  const check = () => {
    const probe = window.__scanProbe;
    if (probe.frame !== null) {
      const { enter, dispatched, dom, frame } = probe;
      return done({ enter, dispatched, dom, frame, log: window.__qposChannelLog.filter((e) => e.sent >= enter - 1) });
    }
    if (performance.now() - started > limit) { probe.disconnect(); return done(null); }
    setTimeout(check, 5);
  };
  check();
`;

// The page's frame interval: the median gap between animation frames over a second.
const FRAME_INTERVAL = `
  const done = arguments[arguments.length - 1];
  const times = [];
  const tick = (t) => {
    times.push(t);
    if (times.length < 61) requestAnimationFrame(tick);
    else {
      const gaps = times.slice(1).map((t, i) => t - times[i]).sort((a, b) => a - b);
      done(gaps[Math.floor(gaps.length / 2)]);
    }
  };
  requestAnimationFrame(tick);
`;

/** The shell over its stdio bridge on the till's own folder: `call` answers in milliseconds. */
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

/** Milliseconds of one barcode's look-up as the till runs it: by code (no row), then by barcode. */
async function lookUp(shell, db, barcode) {
  const start = process.hrtime.bigint();
  const byCode = await shell.call("plugin:sql|select", { db, query: CODE_QUERY, values: [barcode] });
  const byBarcode = await shell.call("plugin:sql|select", { db, query: BARCODE_QUERY, values: [barcode] });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (byCode.length !== 0 || byBarcode.length !== 1) throw new Error(`the look-up of ${barcode} found the wrong rows`);
  return ms;
}

const median = (values) => summarise(values).median;

export async function scanToCart() {
  const section = new Section("page: scan to cart, 50,000 items");
  const { server, home, till } = await tillWithBigCatalogue({
    items: ITEMS,
    version: "scan",
    folderPrefix: "qpos-bench-scan-",
  });
  let shell = null;
  try {
    const { driver } = till;
    const field = await driver.wait(until.elementLocated(By.css(SEARCH_FIELD)), 60_000);
    if (!(await driver.executeScript(INSTALL_CHANNEL_LOG))) throw new Error("no channel log in the page");
    await sleep(2_000);

    const scans = [];
    for (let k = 0; k < SCANS; k += 1) {
      const { itemCode, barcode } = scanned(k);
      await driver.executeScript(ARM_PROBE, SEARCH_FIELD, itemCode);
      await field.sendKeys(barcode, Key.ENTER);
      const probe = await driver.executeAsyncScript(AWAIT_PROBE, NO_LINE_MS);
      if (probe === null) throw new Error(`no cart line for ${itemCode} after scanning ${barcode}`);
      scans.push(probe);
      await sleep(200);
      if ((k + 1) % CART_LINES_KEPT === 0) {
        await field.sendKeys(...Array(CART_LINES_KEPT).fill(Key.F9));
        await sleep(500);
      }
    }
    const frameMs = await driver.executeAsyncScript(FRAME_INTERVAL);

    // The baseline on the same file, the window idle.
    shell = stdioShell(home);
    const db = await shell.call("plugin:sql|load", { db: "sqlite:catalog.db" });
    for (let k = 0; k < 5; k += 1) await lookUp(shell, db, scanned(k).barcode);
    const baseline = [];
    for (let k = 0; k < SCANS; k += 1) baseline.push((await lookUp(shell, db, scanned(k).barcode)) + frameMs);

    const totals = scans.map((s) => s.frame - s.enter);
    section.add("look-up through the stdio bridge, plus one frame", baseline);
    section.add("scanned code's Enter to the frame after its cart line", totals, {
      baseline: "look-up through the stdio bridge, plus one frame",
    });

    // Where each scan's time went, from the page's log of its calls.
    const parts = scans.map((s) => {
      const lookups = callsBetween(s.log, "lookup", s.dispatched, s.dom);
      const firstSent = lookups[0]?.sent ?? s.dispatched;
      const lastAnswered = lookups.at(-1)?.answered ?? firstSent;
      return {
        typing: s.dispatched - s.enter,
        searchesTyped: callsBetween(s.log, "search", s.enter, s.dispatched).length,
        searchesPending: callsPendingAt(s.log, "search", s.dispatched).length,
        toLookup: firstSent - s.dispatched,
        lookups: lastAnswered - firstSent,
        render: s.dom - lastAnswered,
        toFrame: s.frame - s.dom,
      };
    });
    const total = summarise(totals);
    const m = (key) => median(parts.map((p) => p[key]));
    section.note(
      `Scan to cart: median ${formatMs(total.median)}, 95th percentile ${formatMs(total.p95)}, max ${formatMs(total.max)}; the page's frame interval ${formatMs(frameMs)}.`,
    );
    section.note(
      `Where a scan's time goes (medians over the ${SCANS} scans): the page took ${formatMs(m("typing"))} to dispatch the code's ${scanned(0).barcode.length} characters before the Enter (the search field's change, the till screen drawn again, a search sent, for each), which started ${m("searchesTyped")} searches, of which ${m("searchesPending")} were still queued or running when the Enter was dispatched; from there to the look-up sent ${formatMs(m("toLookup"))}; the look-up's calls (code, then barcode), queued behind those searches on the connection's thread, ${formatMs(m("lookups"))}; the answer to the cart line in the DOM (React) ${formatMs(m("render"))}; to the next frame ${formatMs(m("toFrame"))}.`,
    );
    section.note(
      `One till under WebKitWebDriver, activated against the test double, which served ${ITEMS} items with one barcode each; the till open at the till screen. ${SCANS} barcodes of different items, each sent with Enter in one WebDriver command (the keys arrive as fast as the driver types them), ${200} ms apart; the cart emptied with F9 after every ${CART_LINES_KEPT} lines. The baseline runs the till's two look-up statements for each of the same barcodes through --stdio-bridge on the same catalog.db after the window's runs, and adds the page's median frame interval.`,
    );
    return section;
  } finally {
    await shell?.stop();
    await till.stop();
    await server.stop();
    rmSync(home, { recursive: true, force: true });
  }
}
