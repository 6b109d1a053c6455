// Catalogue refresh of 20,000 items with 30,000 barcodes through the page's
// own code path: the catalogue replacement of ui/src/data, bundled and run
// inside the till's window, through the page's invoke() and the web view's
// channel into the SQL service. Baseline: the same rows written with the SQLite C API in
// one transaction (qpos_catalog_insert) on the same catalog.db, alternating
// with the page's runs. A reader in another process watches the catalogue
// all along, and a till killed in the middle of a refresh must keep its
// previous catalogue whole.
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { bundleForPage } from "./bundle.mjs";
import { bigBootstrap } from "./catalogue.mjs";
import { Section, formatMs, summarise } from "./stats.mjs";
import { catalogInsertBinary, sleep, startTill, tillUnderDriver } from "./till.mjs";

const ITEMS = 20_000;
const BARCODES = 30_000;
const RUNS = 9;

function startWatcher(db) {
  const child = spawn(catalogInsertBinary, ["--watch", db], { stdio: ["ignore", "pipe", "inherit"] });
  let text = "";
  child.stdout.on("data", (chunk) => (text += chunk));
  const exited = new Promise((done) => child.once("exit", done));
  return {
    async stop() {
      child.kill("SIGTERM");
      await exited;
      return JSON.parse(text);
    },
  };
}

function readCatalogue(db) {
  return execFileSync(catalogInsertBinary, ["--state", db]).toString().trim();
}

export async function catalogueRefresh() {
  const section = new Section("page: catalogue refresh");
  const home = mkdtempSync(join(tmpdir(), "qpos-bench-refresh-"));
  const db = join(home, "com.quorvanta.pos", "catalog.db");
  const bootstrapFile = join(home, "bootstrap.json");
  writeFileSync(bootstrapFile, JSON.stringify(bigBootstrap({ items: ITEMS, barcodes: BARCODES, version: "c-api" })));
  const bundle = await bundleForPage(join(import.meta.dirname, "refresh-entry.ts"));
  const till = await startTill({ configHome: home });
  let watcher = null;
  try {
    const { driver } = till;
    await driver.manage().setTimeouts({ script: 600_000 });
    await driver.wait(async () => driver.executeScript("return Boolean(window.__qpos);"), 60_000);
    await driver.executeScript(bundle);
    const page = async (script, ...args) => {
      const reply = await driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         Promise.resolve().then(() => { ${script} }).then((ok) => done({ ok }), (e) => done({ error: String(e) }));`,
        ...args,
      );
      if ("error" in reply) throw new Error(reply.error);
      return reply.ok;
    };
    const refreshInPage = async (version) => {
      await page(`window.__qposBench.build(arguments[0], arguments[1], arguments[2]);`, ITEMS, BARCODES, version);
      return page(`return window.__qposBench.refresh();`);
    };
    const cApi = () => JSON.parse(execFileSync(catalogInsertBinary, [bootstrapFile, db, "1"]).toString()).ms[0];

    await refreshInPage("page-warm-up"); // makes catalog.db and fills it
    cApi();
    watcher = startWatcher(db);
    const pageMs = [];
    const baseMs = [];
    const timings = [];
    for (let run = 1; run <= RUNS; run += 1) {
      baseMs.push(cApi());
      const timing = await refreshInPage(`page-${run}`);
      timings.push(timing);
      pageMs.push(timing.total);
    }
    const counts = await page(`return window.__qposBench.counts();`);
    const states = await watcher.stop();
    watcher = null;

    section.add("SQLite C API, one transaction", baseMs);
    section.add("catalogue replacement from the page", pageMs, { baseline: "SQLite C API, one transaction" });

    const median = (key) => summarise(timings.map((t) => t[key])).median;
    section.note(
      `Where the page's time goes (medians): ${formatMs(median("page"))} in the page until the batch is posted (the answer's check, ${ITEMS + BARCODES + 52} statements, ${(median("bytesOut") / 1048576).toFixed(1)} MiB of JSON text), ${formatMs(median("shell"))} from posting to the answer (the channel, the shell's parse, the SQL service's batch, the ${(median("bytesBack") / 1048576).toFixed(1)} MiB answer of one outcome a statement), ${formatMs(median("reply"))} reading the answer.`,
    );

    const whole = `${ITEMS} items, ${BARCODES} barcodes`;
    const partial = states.filter((s) => !s.state.startsWith(whole));
    const reads = states.reduce((sum, s) => sum + s.reads, 0);
    section.note(
      `After the runs the page reads ${counts.items} items, ${counts.barcodes} barcodes, version ${counts.version}. A reader in another process read the catalogue ${reads} times during the runs and saw ${states.length} successive states, ${partial.length === 0 ? "every one a whole catalogue" : `${partial.length} of them partial: ${partial.map((s) => s.state).join("; ")}`}: **${partial.length === 0 ? "atomic for readers" : "NOT atomic"}**.`,
    );

    // A till that dies in the middle of a refresh keeps its previous catalogue:
    // killed at the first write to the WAL file after the refresh starts,
    // which comes from the page cache spilling the open transaction.
    const before = readCatalogue(db);
    const wal = `${db}-wal`;
    const walTime = () => (existsSync(wal) ? statSync(wal).mtimeMs : 0);
    await page(`window.__qposBench.build(arguments[0], arguments[1], "killed"); return true;`, ITEMS - 1, BARCODES - 1);
    const walBefore = walTime();
    const killStart = Date.now();
    await driver.executeScript(`window.__qposBench.refresh(); return true;`);
    // A tight loop: the transaction's own writes last a few tens of milliseconds.
    while (walTime() === walBefore && Date.now() - killStart < 30_000);
    const killedAfter = Date.now() - killStart;
    process.kill(tillUnderDriver(till.driverPid), "SIGKILL");
    await sleep(500);
    const after = readCatalogue(db);
    section.note(
      `Till killed (SIGKILL) at the first write to catalog.db-wal of a refresh to ${ITEMS - 1} items, ${killedAfter} ms after it started: before "${before}", after "${after}": **${after === before ? "previous catalogue kept whole" : after.startsWith(`${ITEMS - 1} items`) ? "the new catalogue whole: the kill came after the commit" : "NOT atomic"}**. The open transaction stays in SQLite's page cache until COMMIT, so its first write to the WAL is the commit's own, and a till killed any earlier leaves catalog.db untouched.`,
    );
    section.note(
      `Each run replaces a catalogue of ${ITEMS} items and ${BARCODES} barcodes in 41 groups with a new one of the same size (three DELETEs, one INSERT a row, the eight sync_meta keys, one transaction). The page's time is performance.now() around the catalogue replacement (the answer's check, the statements, the JSON out, the channel, the SQL service's batch, its answer back); the C API's time is the transaction alone, statements prepared once a run, the JSON file parsed before the clock starts. ${RUNS} runs each, alternating, on the same catalog.db, after one unmeasured run each.`,
    );
    return section;
  } finally {
    if (watcher) await watcher.stop();
    await till.stop().catch(() => {});
    rmSync(home, { recursive: true, force: true });
  }
}
