import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { appVersion, childProcesses, invokeInPage, startTill, tillBinary, WAIT_MS } from "./harness.mjs";

/**
 * Loads a frame of the till's own and waits for it: by then the window has
 * decided on every navigation the page asked for before it.
 */
async function navigationsDecided(driver) {
  await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const frame = document.createElement("iframe");
     frame.addEventListener("load", () => { frame.remove(); done(); });
     frame.src = "/quorvanta.svg";
     document.body.appendChild(frame);`,
  );
}

describe("the till's window", () => {
  let till;
  before(async () => {
    till = await startTill();
    await till.driver.wait(async () => {
      const ready = await till.driver.executeScript("return document.readyState");
      return ready === "complete";
    }, WAIT_MS);
  });
  after(async () => {
    await till?.stop();
  });

  it("shows the page from the shell's own origin", async () => {
    assert.equal(await till.driver.getTitle(), "Quorvanta POS");
    const origin = await till.driver.executeScript("return window.location.origin");
    assert.equal(origin, "qpos://localhost");
  });

  it("gives the page a secure context with random UUIDs and web storage", async () => {
    const facts = await till.driver.executeScript(`
      localStorage.setItem("probe", "1");
      return {
        secure: window.isSecureContext,
        uuid: crypto.randomUUID(),
        stored: localStorage.getItem("probe"),
      };`);
    assert.equal(facts.secure, true);
    assert.match(facts.uuid, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.equal(facts.stored, "1");
  });

  it("answers a command through invoke and refuses an unknown one", async () => {
    const known = await invokeInPage(till.driver, "verify_cashier_pin", { cashierRecordName: "x" });
    assert.deepEqual(known, {
      error: "invalid args `pin` for command `verify_cashier_pin`: command verify_cashier_pin missing required key pin",
    });
    const unknown = await invokeInPage(till.driver, "nope");
    assert.deepEqual(unknown, { error: "Command nope not found" });
  });

  it("runs calls in the order the page sent them, a long message among them", async () => {
    // The long batch is read off the UI thread; the calls sent after it must
    // still reach the shell after it: a write sent next removes every row it
    // wrote.
    const outcome = await till.driver.executeAsyncScript(`
      const done = arguments[0];
      const invoke = window.__qpos.invoke;
      (async () => {
        const db = await invoke("plugin:sql|load", { db: "sqlite:catalog.db" });
        const names = Array.from({ length: 8000 }, (_, i) => "Order group " + i + " ü€ " + "x".repeat(24));
        const args = { db, queries: ["INSERT INTO item_groups (name, is_group) VALUES ($1, 0)"], statements: names.map((name) => [0, [name]]) };
        const size = JSON.stringify(args).length;
        const batch = invoke("plugin:sql|batch", args);
        const removal = invoke("plugin:sql|execute", { db, query: "DELETE FROM item_groups WHERE name LIKE 'Order group %'", values: [] });
        const own = invoke("get_printer_settings", {});
        const broken = invoke("plugin:sql|select", { db, query: "SELECT name FROM nowhere", values: [] }).catch((e) => String(e));
        const [written, removed, settings, refused] = await Promise.all([batch, removal, own, broken]);
        return { size, written: written.rowsAffected.length, removed: removed.rowsAffected, settings, refused };
      })().then(done, (error) => done({ error: String(error) }));`);
    assert.ok(outcome.size > 300_000, `the batch message is only ${outcome.size} characters`);
    assert.equal(outcome.written, 8000);
    assert.equal(outcome.removed, 8000);
    assert.equal(outcome.settings, null);
    assert.match(outcome.refused, /^error returned from database: \(code: 1\) no such table: nowhere/);
  });

  it("takes a call of megabytes sent in parts whole, in the order the page sent it", async () => {
    // Past a megabyte the page sends a call in parts; letters of two UTF-16
    // units fall on the cuts too. A write sent after it reaches the shell
    // after it: it marks every row the batch wrote.
    const outcome = await till.driver.executeAsyncScript(`
      const done = arguments[0];
      const invoke = window.__qpos.invoke;
      (async () => {
        const db = await invoke("plugin:sql|load", { db: "sqlite:catalog.db" });
        const names = Array.from({ length: 30000 }, (_, i) => "Part group " + i + " ü€😀" + "😀x".repeat(i % 13));
        const args = { db, queries: ["INSERT INTO item_groups (name, is_group) VALUES ($1, 0)"], statements: names.map((name) => [0, [name]]) };
        const size = JSON.stringify(args).length;
        const batch = invoke("plugin:sql|batch", args);
        const marking = invoke("plugin:sql|execute", { db, query: "UPDATE item_groups SET is_group = 1 WHERE name LIKE 'Part group %'", values: [] });
        const [written, marked] = await Promise.all([batch, marking]);
        const rows = await invoke("plugin:sql|select", { db, query: "SELECT name FROM item_groups WHERE name LIKE 'Part group %' ORDER BY rowid", values: [] });
        const same = rows.length === names.length && rows.every((row, i) => row.name === names[i]);
        await invoke("plugin:sql|execute", { db, query: "DELETE FROM item_groups WHERE name LIKE 'Part group %'", values: [] });
        return { size, written: written.rowsAffected.length, marked: marked.rowsAffected, same };
      })().then(done, (error) => done({ error: String(error) }));`);
    assert.ok(outcome.size > 1_100_000, `the batch message is only ${outcome.size} characters`);
    assert.equal(outcome.written, 30000);
    assert.equal(outcome.marked, 30000);
    assert.equal(outcome.same, true);
  });

  it("answers a long reply whole, letters beyond ASCII included", async () => {
    // A reply this long travels in parts, cut between UTF-8 sequences; the
    // page reads the same text.
    const text = await till.driver.executeAsyncScript(`
      const done = arguments[0];
      const invoke = window.__qpos.invoke;
      invoke("plugin:sql|load", { db: "sqlite:catalog.db" })
        .then((db) => invoke("plugin:sql|select", { db, query: "SELECT replace(hex(zeroblob(300000)), '00', $1) AS text", values: ["ü€"] }))
        .then((rows) => done(rows[0].text), (error) => done("failed: " + String(error)));`);
    assert.equal(text.length, 600_000);
    assert.equal(text, "ü€".repeat(300_000));
  });

  it("refuses a message nested beyond the limit and keeps answering", async () => {
    const replies = await till.driver.executeAsyncScript(`
      const done = arguments[0];
      const deep = "[".repeat(100000) + "]".repeat(100000);
      const post = (text) => window.webkit.messageHandlers.qpos.postMessage(text).then((reply) => JSON.parse(reply));
      Promise.all([
        post('{"cmd":"print_receipt","args":{"nodes":[],"openDrawer":false,"x":' + deep + '}}'),
        post('{"cmd":"nope","args":{' + Array.from({ length: 200000 }, (_, i) => '"k' + i + '":' + i).join(",") + '}}'),
      ]).then(done, (error) => done(String(error)));`);
    assert.deepEqual(replies, [
      { error: "invalid request: nested deeper than 128 levels" },
      { error: "Command nope not found" },
    ]);
    assert.deepEqual(await invokeInPage(till.driver, "plugin:app|version"), { ok: appVersion });
  });

  it("reads the application's version through the app service", async () => {
    assert.deepEqual(await invokeInPage(till.driver, "plugin:app|version"), { ok: appVersion });
  });

  it("refuses service commands outside the grant table", async () => {
    const refused = await invokeInPage(till.driver, "plugin:vault|destroy");
    assert.deepEqual(refused, { error: "Command plugin:vault|destroy not allowed by ACL" });
  });

  it("loads no remote document into the window, not even in a frame", async () => {
    const requests = [];
    const server = createServer((request, response) => {
      requests.push(request.url);
      response.end("<script>window.webkit.messageHandlers.qpos.postMessage('{}')</script>");
    });
    await new Promise((done) => server.listen(0, "127.0.0.1", done));
    try {
      const url = `http://127.0.0.1:${server.address().port}/frame`;
      await till.driver.executeScript(
        `const frame = document.createElement("iframe"); frame.src = arguments[0];
         document.body.appendChild(frame);`,
        url,
      );
      await navigationsDecided(till.driver);
      assert.deepEqual(requests, []);
    } finally {
      server.close();
    }
  });

  it("stays on its own origin when the page tries to navigate away", async () => {
    await till.driver.executeScript('window.location.href = "http://127.0.0.1:9/elsewhere"');
    await navigationsDecided(till.driver);
    const origin = await till.driver.executeScript("return window.location.origin");
    assert.equal(origin, "qpos://localhost");
  });
});

describe("web storage across restarts", () => {
  it("keeps what the page stored", async () => {
    const home = mkdtempSync(join(tmpdir(), "qpos-e2e-keep-"));
    try {
      let till = await startTill({ configHome: home });
      await till.driver.executeScript('localStorage.setItem("quorvanta-pos-theme-mode", "dark")');
      await till.stop();
      till = await startTill({ configHome: home });
      const kept = await till.driver.executeScript('return localStorage.getItem("quorvanta-pos-theme-mode")');
      await till.stop();
      assert.equal(kept, "dark");
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  });
});

describe("start-up without a display", () => {
  it("exits with 101 and a report on standard error", () => {
    const env = { ...process.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const run = spawnSync(tillBinary, [], { env, encoding: "utf8", timeout: WAIT_MS });
    assert.equal(run.status, 101);
    assert.match(run.stderr, /cannot open display/);
  });
});

/** The web process drawing the till's page, a child of the till. */
function pageProcess(till) {
  return childProcesses(till).find((child) => child.name.includes("WebKitWebProcess")) ?? null;
}

describe("the till's window when its page's process ends", () => {
  let till;
  // Its session ends with the first page, so stop() ends the till itself.
  after(() => till?.stop().catch(() => {}));

  it("starts the page again in a new process", async () => {
    till = await startTill();
    const first = pageProcess(till.tillPid);
    assert.ok(first, "no web process under the till");
    // WebDriver's session ends with the page's process, so what is watched
    // is the till itself: still running, with a new process for its page.
    process.kill(first.pid, "SIGKILL");
    let next = null;
    for (let waited = 0; waited < WAIT_MS && !(next && next.pid !== first.pid); waited += 100) {
      await new Promise((done) => setTimeout(done, 100));
      next = pageProcess(till.tillPid);
    }
    assert.ok(next && next.pid !== first.pid, "the page was not started again");
  });
});
