// The till closing while work is in flight: long replies still being made, a
// large batch being written, fetches waiting on a slow server. Each closing
// ends with the exit status asked for, and the batch is stored whole or not
// at all. scripts/run-tests also runs this file against the sanitizer build.
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { WAIT_MS, bridgeExchange, startTill, tillBinary } from "./harness.mjs";

const ROUNDS = 20;
const AT_ONCE = 4;
const BATCH_ROWS = 50_000;
const LONG_REPLY = 1536 * 1024; // bytes of each long answer, past the 1 MiB at which replies are held

/**
 * Starts the till through a wrapper that writes its exit status (or the
 * signal that ended it) to a file, since WebKitWebDriver keeps it to itself.
 */
async function startWatchedTill() {
  const home = mkdtempSync(join(tmpdir(), "qpos-closing-"));
  const statusFile = join(home, "exit-status");
  const wrapper = join(home, "till.sh");
  writeFileSync(
    wrapper,
    `#!/bin/sh\n"${tillBinary}" "$@" 2>"${home}/stderr"\necho $? >"${statusFile}.part"\nmv "${statusFile}.part" "${statusFile}"\n`,
  );
  chmodSync(wrapper, 0o755);
  const till = await startTill({ binary: wrapper, configHome: home });
  const exitStatus = async () => {
    for (let waited = 0; !existsSync(statusFile); waited += 50) {
      if (waited > WAIT_MS) throw new Error("the till did not end after it was closed");
      await sleep(50);
    }
    return Number(readFileSync(statusFile, "utf8"));
  };
  const stderr = () => (existsSync(join(home, "stderr")) ? readFileSync(join(home, "stderr"), "utf8") : "");
  return { till, home, exitStatus, stderr };
}

// In the page: a batch of BATCH_ROWS rows sent, then long selects queued
// behind it and fetches of long answers from a slow server, then the till is
// closed the way `how` says ("exit" with status 7, or window.close()).
const CLOSE_WITH_WORK_IN_FLIGHT = `
  const [how, url, rows, longReply] = arguments;
  const invoke = window.__qpos.invoke;
  (async () => {
    const db = await invoke("plugin:sql|load", { db: "sqlite:catalog.db" });
    await invoke("plugin:sql|execute", { db, query: "CREATE TABLE closing_batch (n INTEGER NOT NULL)", values: [] });
    const statements = Array.from({ length: rows }, (_, i) => [0, [i]]);
    invoke("plugin:sql|batch", { db, queries: ["INSERT INTO closing_batch (n) VALUES ($1)"], statements }).catch(() => {});
    for (let i = 0; i < 4; i += 1) {
      invoke("plugin:sql|select", { db, query: "SELECT hex(zeroblob($1)) AS x", values: [longReply / 2] }).catch(() => {});
      invoke("plugin:http|fetch", { url }).catch(() => {});
    }
    if (how === "exit") invoke("plugin:process|exit", { code: 7 }).catch(() => {});
    else window.close();
  })();`;

async function closeOnce(how, url) {
  const run = await startWatchedTill();
  try {
    await run.till.driver.executeScript(CLOSE_WITH_WORK_IN_FLIGHT, how, url, BATCH_ROWS, LONG_REPLY).catch(() => {});
    const status = await run.exitStatus();
    await run.till.stop({ keepData: true }).catch(() => {});
    const [, counted] = await bridgeExchange(run.home, [
      { id: 1, cmd: "plugin:sql|load", args: { db: "sqlite:catalog.db" } },
      {
        id: 2,
        cmd: "plugin:sql|select",
        args: { db: "sqlite:catalog.db", query: "SELECT COUNT(*) AS n FROM closing_batch", values: [] },
      },
    ]);
    // No table: the page closed before it was made, so no batch either.
    const stored = counted.ok ? counted.ok[0].n : 0;
    return { status, stored, stderr: run.stderr() };
  } finally {
    await run.till.stop().catch(() => {});
    rmSync(run.home, { recursive: true, force: true });
  }
}

describe("closing the till with long replies and a large batch in flight", () => {
  let server;
  let url;
  // Every fetch waits here until the test lets it go at the end, so fetches
  // are still waiting when the till closes, however slow the machine.
  const waiting = new Set();
  before(async () => {
    server = createServer((request, response) => {
      waiting.add(response);
      response.on("close", () => waiting.delete(response));
    });
    await new Promise((done) => server.listen(0, "127.0.0.1", done));
    url = `http://127.0.0.1:${server.address().port}/slow`;
  });
  after(() => {
    const body = "x".repeat(LONG_REPLY);
    for (const response of waiting) response.end(body);
    return new Promise((done) => server.close(done));
  });

  for (const [how, status] of [
    ["exit", 7],
    ["close", 0],
  ]) {
    it(`ends with status ${status} every time, the batch whole or absent (${how})`, async () => {
      const outcomes = [];
      for (let started = 0; started < ROUNDS; started += AT_ONCE) {
        const wave = Array.from({ length: Math.min(AT_ONCE, ROUNDS - started) }, () => closeOnce(how, url));
        outcomes.push(...(await Promise.all(wave)));
      }
      for (const [round, outcome] of outcomes.entries()) {
        assert.equal(outcome.status, status, `round ${round}: ${outcome.stderr.slice(0, 4000)}`);
        assert.ok([0, BATCH_ROWS].includes(outcome.stored), `round ${round}: ${outcome.stored} rows stored`);
        assert.doesNotMatch(outcome.stderr, /ERROR: AddressSanitizer|runtime error:|LeakSanitizer/);
      }
    });
  }
});
