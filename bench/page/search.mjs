// Search as you type: with a 50,000-item catalogue in the real window, terms
// typed into the till's search field as real X key events (xdotool) at a
// person's pace (80 ms a key) and a fast typist's (30 ms), a common, a rare
// and a missing term; each key timed by the page's own clock from its time
// stamp to the painted frame that shows the tiles of its text (or of a later
// one, when the next key came first).
import { rmSync } from "node:fs";
import { By, until } from "../../tests/e2e/node_modules/selenium-webdriver/index.js";
import { expectFocusOn, focusWindowOf, pressKey, typeAtPace } from "../../tests/e2e/scanner.mjs";
import { INSTALL_CHANNEL_LOG } from "./channel-log.mjs";
import { AWAIT_KEY_LOG, INSTALL_KEY_LOG, MARK_KEY_LOG, keyTapTill, withSendTimes } from "./key-log.mjs";
import { Section, formatMs, summarise } from "./stats.mjs";
import { sleep, tillUnderDriver, tillWithBigCatalogue } from "./till.mjs";

const ITEMS = 50_000;
const SEARCH_FIELD = 'input[placeholder="Scan, or type a code (e.g. 3*SKU010 for qty 3)..."]';
const PACES = [80, 30];
const ROUNDS = 6;
// Every item's name is "Product {i} {Rice|Oil|Sugar|Tea|Soap|Cable|Pen} {i % 13}kg".
const TERMS = [
  { kind: "common", text: "sugar", about: "one item in seven" },
  { kind: "rare", text: "49997", about: "one item at its last key" },
  { kind: "missing", text: "xylo", about: "no item from its first key" },
];
const SETTLE_MS = 20_000;

const median = (values) => (values.length === 0 ? 0 : summarise(values).median);

/**
 * Each key's time to its tiles: the first search sent after the key reached
 * the page that no later key replaced (an answer the page takes), then the
 * first change of the grid after that answer, then its painted frame; a
 * search whose answer changes nothing on screen stops at the frame painted
 * after its answer. Never before the key's own frame.
 */
function keyTimes(keys, searches, changes) {
  const times = [];
  for (const key of keys) {
    const taken = searches.find(
      (s) => s.sent >= key.at && s.answered !== null && !keys.some((k) => k.at > s.sent && k.at < s.answered),
    );
    if (!taken) continue;
    const next = searches.find((s) => s.sent > taken.sent);
    const change = changes.find((c) => c.at >= taken.answered && c.at < (next?.answered ?? Infinity));
    const shown = change ? change.painted : taken.painted;
    times.push({
      total: Math.max(shown, key.painted) - key.sent,
      wait: key.at - key.sent,
      handled: key.handled - key.at,
      toSent: taken.sent - key.at,
      query: taken.answered - taken.sent,
      render: change ? change.at - taken.answered : 0,
      toPaint: shown - (change ? change.at : taken.answered),
      changed: Boolean(change),
    });
  }
  return times;
}

export async function searchAsYouType() {
  const section = new Section("page: search as you type, 50,000 items");
  const { server, home, till } = await tillWithBigCatalogue({
    items: ITEMS,
    version: "search",
    folderPrefix: "qpos-bench-search-",
    ...keyTapTill,
  });
  try {
    const { driver } = till;
    await driver.manage().setTimeouts({ script: 600_000 });
    const field = await driver.wait(until.elementLocated(By.css(SEARCH_FIELD)), 60_000);
    if (!(await driver.executeScript(INSTALL_CHANNEL_LOG))) throw new Error("no channel log in the page");
    if (!(await driver.executeScript(INSTALL_KEY_LOG))) throw new Error("no key log in the page");
    await driver.executeScript("window.__qposKeyLog.watchGrid();");
    const tillPid = tillUnderDriver(till.driverPid);
    await focusWindowOf(tillPid);
    await field.click();
    await sleep(1_000);

    const results = new Map(); // "pace kind" -> key times
    for (const pace of PACES) {
      for (let round = 0; round < ROUNDS; round += 1) {
        for (const term of TERMS) {
          const from = await driver.executeScript(MARK_KEY_LOG, term.text.length, []);
          const started = await driver.executeScript("return performance.now();");
          // xdotool's delay is split between a key's press and its release.
          await typeAtPace(term.text, { gapMs: 2 * pace });
          const log = await driver.executeAsyncScript(AWAIT_KEY_LOG, from, SETTLE_MS);
          // The searches of these keys, each with the frame after its answer.
          const searches = await driver.executeAsyncScript(
            `const [since, limit, done] = arguments;
             const began = performance.now();
             const check = () => {
               const list = window.__qposChannelLog.filter((e) => e.kind === "search" && e.sent >= since);
               if (list.every((e) => e.painted !== null) || performance.now() - began > limit) return done(list);
               setTimeout(check, 5);
             };
             check();`,
            started,
            SETTLE_MS,
          );
          const keys = withSendTimes(log.keys.filter((k) => k.source === "till" && k.key.length === 1));
          if (keys.length !== term.text.length) {
            throw new Error(`${keys.length} of the ${term.text.length} keys of "${term.text}" reached the page`);
          }
          const times = keyTimes(keys, searches, log.changes);
          const name = `${pace} ${term.kind}`;
          results.set(name, [...(results.get(name) ?? []), ...times]);
          await pressKey("Escape");
          await driver.wait(
            async () => (await field.getAttribute("value")) === "",
            SETTLE_MS,
            "Escape did not empty the search field",
          );
          await sleep(250); // the tiles of the empty field
        }
      }
    }
    await expectFocusOn(tillPid);

    for (const pace of PACES) {
      for (const term of TERMS) {
        section.add(
          `${pace} ms a key: keystroke to painted tiles, ${term.kind} term`,
          results.get(`${pace} ${term.kind}`).map((t) => t.total),
        );
      }
      section.add(
        `${pace} ms a key: keystroke to painted tiles, all terms`,
        TERMS.flatMap((term) => results.get(`${pace} ${term.kind}`).map((t) => t.total)),
      );
    }

    for (const pace of PACES) {
      const parts = TERMS.map((term) => {
        const times = results.get(`${pace} ${term.kind}`);
        const m = (key) => formatMs(median(times.map((t) => t[key])));
        const unchanged = times.filter((t) => !t.changed).length;
        return `${term.kind} ("${term.text}", ${term.about}; ${times.length} keys): the key waited ${m("wait")} and was handled in ${m("handled")}, its search sent ${m("toSent")} after it reached the page, the search's round trip ${m("query")}, its answer to the grid's DOM ${m("render")}, to the painted frame ${m("toPaint")}${unchanged > 0 ? `; for ${unchanged} keys the answer changed no tile` : ""}`;
      });
      section.note(`Where a key's time goes at ${pace} ms a key (medians): ${parts.join("; ")}.`);
    }
    section.note(
      `One till under WebKitWebDriver, activated against the test double, which served ${ITEMS} items with ${ITEMS} barcodes; the till open at the till screen, the X input focus checked on its window. ${ROUNDS} rounds at each pace of each term typed with real X key events (xdotool through XTEST) into the empty search field, then Escape. A key's clock starts when it was sent: the term's first key's arrival at the idle page plus the time between the two keys' own time stamps, which the X server gave them as xdotool sent them (whole milliseconds, on a clock the page does not share), so a key that waited behind slower ones counts its wait; it stops when the frame that shows the tiles of its text, or of a later text when the next key's search replaced its own, is painted: the first animation frame after the grid's DOM changed (MutationObserver), once that frame's rendering task has ended (a message posted from its requestAnimationFrame callback). Where the answer changes nothing on screen, the clock stops at the frame painted after the answer, and never before the key's own character is painted.`,
    );
    return section;
  } finally {
    await till.stop();
    await server.stop();
    rmSync(home, { recursive: true, force: true });
  }
}
