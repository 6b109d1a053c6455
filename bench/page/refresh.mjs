// Catalogue refresh of 50,000 items through the till's own refresh, pressed
// in the window ("Refresh catalog": the fetch through the shell, the worker,
// the one-transaction replacement). Baseline: the same work the simplest fast
// way in one native process (qpos_catalog_insert --fetch: libcurl's POST to
// the same test double, the answer parsed, the rows written in one
// transaction) on the same catalog.db, alternating with the till's runs. A
// reader in another process watches the catalogue all along, and a till
// killed in the middle of a refresh must keep its previous catalogue whole.
import { execFile, execFileSync, spawn } from "node:child_process";
import { existsSync, rmSync, statSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { seedAuthHeader } from "../../tests/fake-server/server.mjs";
import { INSTALL_CHANNEL_LOG } from "./channel-log.mjs";
import { PRESS_REFRESH, START_REFRESH, refreshCalls } from "./refresh-press.mjs";
import { Section, formatMs, summarise } from "./stats.mjs";
import { catalogInsertBinary, sleep, tillUnderDriver, tillWithBigCatalogue } from "./till.mjs";

const ITEMS = 50_000;
const RUNS = 7;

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

const median = (values) => summarise(values).median;

export async function catalogueRefresh() {
  const section = new Section("page: catalogue refresh, 50,000 items");
  const { server, home, till } = await tillWithBigCatalogue({
    items: ITEMS,
    version: "refresh",
    folderPrefix: "qpos-bench-refresh-",
  });
  const db = join(home, "com.quorvanta.pos", "catalog.db");
  let watcher = null;
  try {
    const { driver } = till;
    await driver.manage().setTimeouts({ script: 600_000 });
    if (!(await driver.executeScript(INSTALL_CHANNEL_LOG))) throw new Error("no channel log in the page");
    const url = `${server.url}/api/method/quorvanta_core.api.bootstrap.bootstrap`;
    // Not a synchronous child: the test double answering it runs in this process.
    const native = async () => {
      const { stdout } = await promisify(execFile)(catalogInsertBinary, ["--fetch", url, seedAuthHeader(), db, "1"]);
      return JSON.parse(stdout);
    };
    const press = async () => {
      const refresh = await driver.executeAsyncScript(PRESS_REFRESH);
      if (refresh.error) throw new Error(refresh.error);
      if (!refresh.refreshed) throw new Error("the refresh ended without its notice");
      const calls = await driver.executeScript(
        "const since = arguments[0]; return window.__qposChannelLog.filter((e) => e.sent >= since);",
        refresh.started,
      );
      return { ...refresh, calls };
    };

    await press(); // warms both paths
    await native();
    await sleep(1_000);
    watcher = startWatcher(db);
    const baseline = [];
    const runs = [];
    for (let run = 0; run < RUNS; run += 1) {
      // A new version each time, so the reader sees each refresh as a state of its own.
      server.state.bootstrap.catalog_version = `native-${run}`;
      baseline.push(await native());
      await sleep(500);
      server.state.bootstrap.catalog_version = `till-${run}`;
      runs.push(await press());
      await sleep(1_000);
    }
    const states = await watcher.stop();
    watcher = null;

    const base = "one native process: POST, parse, one transaction";
    section.add(
      base,
      baseline.map((b) => b.ms[0]),
    );
    section.add(
      "the till's refresh, press to the button back",
      runs.map((r) => r.ended - r.started),
      { baseline: base },
    );
    const steps = runs.map((r) => {
      const { fetch, batch, arrived } = refreshCalls(r.calls);
      return {
        toFetch: fetch.sent - r.started,
        fetch: fetch.answered - fetch.sent,
        parts: arrived - fetch.answered,
        worker: batch.sent - arrived,
        batch: batch.answered - batch.sent,
        after: r.ended - batch.answered,
      };
    });
    const m = (key) => formatMs(median(steps.map((s) => s[key])));
    const b = (key) => formatMs(median(baseline.map((r) => r[key][0])));
    section.note(
      `Where the till's time goes (medians): ${m("toFetch")} from the press to the fetch sent; ${m("fetch")} the shell's fetch (the test double builds and sends the ${(baseline[0].bytes / 1048576).toFixed(1)} MiB answer); ${m("parts")} the page takes the answer's parts; ${m("worker")} from the answer's arrival to the batch posted (the worker checks the answer and writes the batch's text); ${m("batch")} the shell's batch (the channel, its parse, the SQL service's transaction, the answer); ${m("after")} from the batch's answer to the button back (the searches and re-reads). The native process: the POST ${b("fetch")}, parsing ${b("parse")}, the transaction ${b("insert")}.`,
    );

    const whole = `${ITEMS} items, ${ITEMS} barcodes`;
    const partial = states.filter((s) => !s.state.startsWith(whole));
    const reads = states.reduce((sum, s) => sum + s.reads, 0);
    section.note(
      `A reader in another process read the catalogue ${reads} times during the runs and saw ${states.length} successive states, ${partial.length === 0 ? "every one a whole catalogue" : `${partial.length} of them partial: ${partial.map((s) => s.state).join("; ")}`}: **${partial.length === 0 ? "atomic for readers" : "NOT atomic"}**.`,
    );

    // A till that dies in the middle of a refresh keeps its previous
    // catalogue: killed at the first write to the WAL file after the refresh
    // starts. The server's next answer has one item fewer.
    const before = readCatalogue(db);
    server.state.bootstrap.items.pop();
    server.state.bootstrap.catalog_version = "killed";
    const wal = `${db}-wal`;
    const walTime = () => (existsSync(wal) ? statSync(wal).mtimeMs : 0);
    const walBefore = walTime();
    const killStart = Date.now();
    if (!(await driver.executeScript(START_REFRESH))) throw new Error("no Refresh catalog button");
    // Checked at every turn of this process's loop, which also serves the
    // till's fetch from the test double: the writes are brief.
    while (walTime() === walBefore && Date.now() - killStart < 60_000) await new Promise(setImmediate);
    const killedAfter = Date.now() - killStart;
    process.kill(tillUnderDriver(till.driverPid), "SIGKILL");
    await sleep(500);
    const after = readCatalogue(db);
    section.note(
      `Till killed (SIGKILL) at the first write to catalog.db-wal of a refresh to ${ITEMS - 1} items, ${killedAfter} ms after it was pressed: before "${before}", after "${after}": **${after === before ? "previous catalogue kept whole" : after.startsWith(`${ITEMS - 1} items`) ? "the new catalogue whole: the kill came after the commit" : "NOT atomic"}**.`,
    );
    section.note(
      `One till under WebKitWebDriver, activated against the test double, which serves ${ITEMS} items with one barcode each; the till open at the till screen. Each run: the native process once (qpos_catalog_insert --fetch, timed from before its POST to its COMMIT), then "Refresh catalog" pressed in the window, timed by the page's clock from the press until the button reads "Refresh catalog" again with the notice "Catalog refreshed.". ${RUNS} runs each, alternating, on the same catalog.db, after one unmeasured run each.`,
    );
    return section;
  } finally {
    if (watcher) await watcher.stop();
    await till.stop().catch(() => {});
    await server.stop();
    rmSync(home, { recursive: true, force: true });
  }
}
