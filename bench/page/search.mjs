// Search as you type: with a 50,000-item catalogue in the real window, terms
// typed into the till's search field as real X key events (xdotool) at a
// person's pace (80 ms a key) and a fast typist's (30 ms), a common, a rare
// and a missing term; each key timed from its own time stamp (the X
// server's, as it took the key) to the painted frame that shows the tiles of
// its text (or of a later one, when the next key came first).
import { rmSync } from "node:fs";
import { By, until } from "../../tests/e2e/node_modules/selenium-webdriver/index.js";
import { expectFocusOn, focusWindowOf, pressKey, typeAtPace } from "../../tests/e2e/scanner.mjs";
import { INSTALL_CHANNEL_LOG } from "./channel-log.mjs";
import { BATCH_RUNNING, REFRESH_DONE, START_REFRESH } from "./refresh-press.mjs";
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
// The searches typed while a refresh's batch runs, at the faster pace, so
// a term's keys all come while it runs.
const REFRESH_PACE = 30;

const median = (values) => (values.length === 0 ? 0 : summarise(values).median);

/**
 * Each key's time to its tiles: the first search sent after the key reached
 * the page that no later key replaced (an answer the page takes), then the
 * first change of the grid after that answer, then its painted frame; a
 * search whose answer changes nothing on screen stops at the frame painted
 * after its answer. Never before the key's own frame. A change from
 * `changesBefore` on is not the key's (a refresh's new tiles).
 */
function keyTimes(keys, searches, changes, changesBefore = Infinity) {
  const times = [];
  for (const key of keys) {
    const taken = searches.find(
      (s) => s.sent >= key.at && s.answered !== null && !keys.some((k) => k.at > s.sent && k.at < s.answered),
    );
    if (!taken) continue;
    const next = searches.find((s) => s.sent > taken.sent);
    const change = changes.find(
      (c) => c.at >= taken.answered && c.at < Math.min(next?.answered ?? Infinity, changesBefore),
    );
    const shown = change ? change.painted : taken.painted;
    times.push({
      total: Math.max(shown, key.painted) - key.sent,
      wait: key.at - key.sent,
      handled: key.handled - key.at,
      toSent: taken.sent - key.at,
      query: taken.answered - taken.sent,
      asked: taken.sent,
      answered: taken.answered,
      render: change ? change.at - taken.answered : 0,
      toPaint: shown - (change ? change.at : taken.answered),
      changed: Boolean(change),
    });
  }
  return times;
}

/**
 * Types `term` into the empty search field at `pace` ms a key and answers
 * its keys, the searches sent since and the grid's changes, for `keyTimes`;
 * `beforeEmptying` runs before Escape empties the field again.
 */
async function typeTerm(driver, field, term, pace, beforeEmptying = async () => {}) {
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
  await beforeEmptying();
  await pressKey("Escape");
  await driver.wait(
    async () => (await field.getAttribute("value")) === "",
    SETTLE_MS,
    "Escape did not empty the search field",
  );
  await sleep(250); // the tiles of the empty field
  return { keys, searches, changes: log.changes };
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
          const { keys, searches, changes } = await typeTerm(driver, field, term, pace);
          const times = keyTimes(keys, searches, changes);
          const name = `${pace} ${term.kind}`;
          results.set(name, [...(results.get(name) ?? []), ...times]);
        }
      }
    }
    // The same terms typed while a refresh's write batch runs: each term's
    // first key goes once the page has posted the batch.
    const duringRefresh = new Map(); // kind -> times of the keys whose search left while the batch ran
    let keysTyped = 0;
    for (let round = 0; round < ROUNDS; round += 1) {
      for (const term of TERMS) {
        const since = await driver.executeScript("return performance.now();");
        if (!(await driver.executeScript(START_REFRESH))) throw new Error("no Refresh catalog button");
        await driver.wait(() => driver.executeScript(BATCH_RUNNING, since), SETTLE_MS, "the refresh posted no batch");
        const { keys, searches, changes } = await typeTerm(driver, field, term, REFRESH_PACE, () =>
          driver.wait(() => driver.executeScript(REFRESH_DONE), SETTLE_MS, "the refresh did not end"),
        );
        const batch = await driver.executeScript(
          'return window.__qposChannelLog.find((e) => e.kind === "large" && e.sent >= arguments[0]);',
          since,
        );
        if (!batch?.answered) throw new Error("the refresh's batch has no answer");
        // The tiles redrawn from the new catalogue after the batch are the refresh's.
        const times = keyTimes(keys, searches, changes, batch.answered);
        keysTyped += times.length;
        const inBatch = times
          .filter((t) => t.asked >= batch.sent && t.asked < batch.answered)
          .map((t) => ({ ...t, beforeBatch: t.answered < batch.answered }));
        duringRefresh.set(term.kind, [...(duringRefresh.get(term.kind) ?? []), ...inBatch]);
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

    for (const term of TERMS) {
      if (duringRefresh.get(term.kind).length === 0) {
        throw new Error(`no key of the ${term.kind} term sent its search while a refresh's batch ran`);
      }
      section.add(
        `${REFRESH_PACE} ms a key: keystroke to painted tiles, ${term.kind} term, while a refresh's batch runs`,
        duringRefresh.get(term.kind).map((t) => t.total),
        { baseline: `${REFRESH_PACE} ms a key: keystroke to painted tiles, ${term.kind} term` },
      );
    }
    {
      const during = TERMS.flatMap((term) => duringRefresh.get(term.kind));
      const alone = TERMS.flatMap((term) => results.get(`${REFRESH_PACE} ${term.kind}`));
      const m = (times, key) => formatMs(median(times.map((t) => t[key])));
      const p = (times, key) => formatMs(summarise(times.map((t) => t[key])).p95);
      section.note(
        `While a refresh's batch ran (${ROUNDS} rounds of each term at ${REFRESH_PACE} ms a key, each term's first key typed once the page had posted the batch of a "Refresh catalog" press): ${during.length} of the ${keysTyped} keys sent their search while the batch ran, and those are the rows' samples; ${during.filter((t) => t.beforeBatch).length} of them were answered before the batch was. Their search's round trip ${m(during, "query")} (median; ${p(during, "query")} at the 95th percentile), against ${m(alone, "query")} (${p(alone, "query")}) with no refresh. The rest of a key's time, medians while the batch ran against none: the key waited ${m(during, "wait")} / ${m(alone, "wait")}, was handled in ${m(during, "handled")} / ${m(alone, "handled")}, its search sent ${m(during, "toSent")} / ${m(alone, "toSent")} after it reached the page, its answer to the grid's DOM ${m(during, "render")} / ${m(alone, "render")}, to the painted frame ${m(during, "toPaint")} / ${m(alone, "toPaint")}. A change of the tiles after the batch's answer (the new catalogue's) is the refresh's, not a key's.`,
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
      `One till under WebKitWebDriver, activated against the test double, which served ${ITEMS} items with ${ITEMS} barcodes; the till open at the till screen, the X input focus checked on its window. ${ROUNDS} rounds at each pace of each term typed with real X key events (xdotool through XTEST) into the empty search field, then Escape. A key's clock starts at its own time stamp, which the X server gave it as it took the key from xdotool (whole milliseconds; WebKit hands it to the page as the event's timeStamp, on the page's clock to about a millisecond: the scan benchmark checks it against the scanner's CLOCK_MONOTONIC), so the key's whole trip to the page, and any wait behind slower keys, is counted; it stops when the frame that shows the tiles of its text, or of a later text when the next key's search replaced its own, is painted: the first animation frame after the grid's DOM changed (MutationObserver), once that frame's rendering task has ended (a message posted from its requestAnimationFrame callback). Where the answer changes nothing on screen, the clock stops at the frame painted after the answer, and never before the key's own character is painted.`,
    );
    return section;
  } finally {
    await till.stop();
    await server.stop();
    rmSync(home, { recursive: true, force: true });
  }
}
