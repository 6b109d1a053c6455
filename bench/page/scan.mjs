// Scan to cart: with a 50,000-item catalogue in the real window, a scanner's
// code typed into the till's search field followed by Enter (one WebDriver
// command), timed by the page's own clock from the Enter keydown reaching the
// page to the first animation frame after the item's cart line appeared. Baseline:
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
  const [itemCode] = arguments;
  const probe = { sent: null, firstKey: null, enter: null, dom: null, frame: null };
  window.__scanProbe = probe;
  // WebKit's driver hands the page the keys of one command one at a time,
  // about one a frame, and stamps them all with the moment the command sent
  // them; the clock starts when the page receives the Enter (a capturing
  // listener on the window, the first to see it).
  const onKey = (event) => {
    const now = performance.now();
    if (probe.firstKey === null) {
      probe.firstKey = now;
      probe.sent = event.timeStamp;
    }
    if (event.key !== "Enter") return;
    probe.enter = now;
    window.removeEventListener("keydown", onKey, true);
  };
  window.addEventListener("keydown", onKey, true);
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
      const { sent, firstKey, enter, dom, frame } = probe;
      return done({ sent, firstKey, enter, dom, frame, log: window.__qposChannelLog.filter((e) => e.sent >= firstKey - 1) });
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
      await driver.executeScript(ARM_PROBE, itemCode);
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
      const lookups = callsBetween(s.log, "lookup", s.enter, s.dom);
      const firstSent = lookups[0]?.sent ?? s.enter;
      const lastAnswered = lookups.at(-1)?.answered ?? firstSent;
      return {
        delivery: s.enter - s.sent,
        searchesTyped: callsBetween(s.log, "search", s.firstKey, s.enter).length,
        searchesPending: callsPendingAt(s.log, "search", s.enter).length,
        toLookup: firstSent - s.enter,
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
      `Where a scan's time goes (medians over the ${SCANS} scans): the driver took ${formatMs(m("delivery"))} to hand the page the code's ${scanned(0).barcode.length} characters and the Enter (outside the figure); the characters started ${m("searchesTyped")} searches, of which ${m("searchesPending")} were still waiting or running at the Enter; from the Enter to the look-up sent ${formatMs(m("toLookup"))}; the look-up's calls (code, then barcode) on the database's read handles, ${formatMs(m("lookups"))}; the answer to the cart line in the DOM (React) ${formatMs(m("render"))}; to the next frame ${formatMs(m("toFrame"))}.`,
    );
    section.note(
      `One till under WebKitWebDriver, activated against the test double, which served ${ITEMS} items with one barcode each; the till open at the till screen. ${SCANS} barcodes of different items, each sent with Enter in one WebDriver command, ${200} ms apart; the clock starts when the Enter's keydown reaches the page (WebKit's driver delivers the keys of a command about one a frame and stamps them all with the command's time, so the event's own time stamp would count the driver's pace); the cart emptied with F9 after every ${CART_LINES_KEPT} lines. The baseline runs the till's two look-up statements for each of the same barcodes through --stdio-bridge on the same catalog.db after the window's runs, and adds the page's median frame interval.`,
    );
    return section;
  } finally {
    await shell?.stop();
    await till.stop();
    await server.stop();
    rmSync(home, { recursive: true, force: true });
  }
}
