// Search as you type: with a 50,000-item catalogue loaded in the real window,
// the time from a keystroke in the till's search field to the tiles drawn,
// measured inside the page: the keydown reaching the page to the first
// animation frame after the tile grid's DOM changed. The keys are real ones,
// sent through WebDriver; the WebDriver round trips are not in the figure.
import { rmSync } from "node:fs";
import { By, Key, until } from "../../tests/e2e/node_modules/selenium-webdriver/index.js";
import { INSTALL_CHANNEL_LOG } from "./channel-log.mjs";
import { Section, formatMs, summarise } from "./stats.mjs";
import { sleep, tillWithBigCatalogue } from "./till.mjs";

const ITEMS = 50_000;
const SEARCH_FIELD = 'input[placeholder="Scan, or type a code (e.g. 3*SKU010 for qty 3)..."]';
const NO_CHANGE_MS = 10_000;

// Arms a one-shot probe: the next keydown in the search field starts the
// clock; the first change of the grid (the tiles' parent) after it, then the
// next animation frame, stops it. The result waits in window.__searchProbe.
const ARM_PROBE = `
  const grid = document.querySelector('[data-testid="catalog-tile"]').parentElement;
  const probe = { stamped: null, start: null, dom: null, elapsed: null };
  window.__searchProbe = probe;
  // The clock starts when the page receives the key: WebKit's driver stamps
  // a key with the moment it sent it and delivers it up to a frame later.
  window.addEventListener("keydown", (event) => {
    probe.start = performance.now();
    probe.stamped = event.timeStamp;
  }, { capture: true, once: true });
  const observer = new MutationObserver(() => {
    if (probe.start === null) return;
    observer.disconnect();
    probe.dom = performance.now();
    requestAnimationFrame(() => { probe.elapsed = performance.now() - probe.start; });
  });
  observer.observe(grid, { childList: true, subtree: true, characterData: true, attributes: true });
  probe.disconnect = () => observer.disconnect();
`;

const AWAIT_PROBE = `
  const [limit, done] = arguments;
  const started = performance.now();
  const check = () => {
    const probe = window.__searchProbe;
    if (probe.elapsed !== null) {
      const searches = window.__qposChannelLog.filter((e) => e.kind === "search" && e.sent >= probe.start - 1);
      const last = searches.at(-1);
      return done({
        elapsed: probe.elapsed,
        searches: searches.length,
        toSent: (searches[0]?.sent ?? probe.start) - probe.start,
        query: last?.answered != null && searches[0] ? last.answered - searches[0].sent : 0,
        render: last?.answered != null ? probe.dom - last.answered : 0,
        toFrame: probe.start + probe.elapsed - probe.dom,
        delivery: probe.start - probe.stamped,
      });
    }
    if (performance.now() - started > limit) { probe.disconnect(); return done(null); }
    setTimeout(check, 5);
  };
  check();
`;

async function measuredKey(driver, field, key) {
  await driver.executeScript(ARM_PROBE);
  await field.sendKeys(key);
  const result = await driver.executeAsyncScript(AWAIT_PROBE, NO_CHANGE_MS);
  if (result === null) throw new Error(`the grid did not change after the key ${JSON.stringify(key)}`);
  return result;
}

function percentile(samples, fraction) {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(fraction * sorted.length) - 1)];
}

export async function searchAsYouType() {
  const section = new Section("page: search as you type, 50,000 items");
  const { server, home, till } = await tillWithBigCatalogue({
    items: ITEMS,
    version: "search",
    folderPrefix: "qpos-bench-search-",
  });
  try {
    const { driver } = till;
    const field = await driver.wait(until.elementLocated(By.css(SEARCH_FIELD)), 60_000);
    if (!(await driver.executeScript(INSTALL_CHANNEL_LOG))) throw new Error("no channel log in the page");
    await sleep(2_000);

    // "Product 1".."Product 9" typed unmeasured; then each digit typed and
    // erased, both measured: every one of these keys changes the hits.
    const typed = [];
    const erased = [];
    for (let base = 1; base <= 9; base += 1) {
      await field.sendKeys(`Product ${base}`);
      await sleep(300);
      for (let digit = 0; digit <= 9; digit += 1) {
        typed.push(await measuredKey(driver, field, String(digit)));
        erased.push(await measuredKey(driver, field, Key.BACK_SPACE));
      }
      const length = (await field.getAttribute("value")).length;
      await field.sendKeys(...Array(length).fill(Key.BACK_SPACE));
      await sleep(300);
    }
    const keys = [...typed, ...erased];
    const all = keys.map((k) => k.elapsed);
    const typedMs = typed.map((k) => k.elapsed);
    const erasedMs = erased.map((k) => k.elapsed);
    section.add("keystroke to tiles drawn, a digit typed", typedMs);
    section.add("keystroke to tiles drawn, a digit erased", erasedMs);
    section.add("keystroke to tiles drawn, all keys", all);
    const m = (key) => summarise(keys.map((k) => k[key])).median;
    const slow = keys.filter((k) => k.elapsed >= percentile(all, 0.95));
    const ms = (list, key) => formatMs(summarise(list.map((k) => k[key])).median);
    section.note(
      `Where a keystroke's time goes (medians over the ${keys.length} keys): the driver delivered the key ${formatMs(m("delivery"))} after sending it (outside the figure); the key to its search sent ${formatMs(m("toSent"))}; the search's round trip through the bridge and the SQL service ${formatMs(m("query"))}; its answer to the grid's DOM changed (React's render of the new tiles) ${formatMs(m("render"))}; to the next frame (style, layout and paint of the frame before) ${formatMs(m("toFrame"))}. The slowest 5% (${slow.length} keys): ${ms(slow, "toSent")}, ${ms(slow, "query")}, ${ms(slow, "render")}, ${ms(slow, "toFrame")}.`,
    );
    section.note(
      `All keys: median ${formatMs(percentile(all, 0.5))}, 95th percentile ${formatMs(percentile(all, 0.95))} ` +
        `(typed: ${formatMs(percentile(typedMs, 0.5))} / ${formatMs(percentile(typedMs, 0.95))}; ` +
        `erased: ${formatMs(percentile(erasedMs, 0.5))} / ${formatMs(percentile(erasedMs, 0.95))}).`,
    );
    section.note(
      `One till under WebKitWebDriver, activated against the test double, which served ${ITEMS} items with ${ITEMS} barcodes; the till open at the till screen. In the search field "Product 1" to "Product 9" each followed by every digit typed and erased again (${all.length} keys). Each time is the page's own: from the keydown reaching the page (a capturing listener on the window, the first to see it) to the first animation frame after the tile grid's DOM changed (MutationObserver, then requestAnimationFrame); WebDriver's own round trips and its delivery of the key are outside it.`,
    );
    return section;
  } finally {
    await till.stop();
    await server.stop();
    rmSync(home, { recursive: true, force: true });
  }
}
