// Self-updating end to end: a loopback release feed serving a package signed
// with Debian's minisign, the till's updater holding the release while a
// shift is open, installing it at the closing and restarting on it. The till
// runs from a copy, so an install replaces the copy and never the build.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdtempSync,
  readFileSync,
  readlinkSync,
  readdirSync,
  rmSync,
} from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before, describe, it } from "node:test";
import { SEED_DEVICE, startFakeServer } from "../fake-server/server.mjs";
import { appVersion, invokeInPage, reportedVersion, repoRoot, startTill, tillBinary, WAIT_MS } from "./harness.mjs";

const nextBinary = join(repoRoot, "build", "quorvanta-pos-next");
const credentials = { apiKey: SEED_DEVICE.api_key, apiSecret: SEED_DEVICE.api_secret };
const ready = (version) => `update ready (${version}), waiting for shift to close`;

const digest = (path) => createHash("sha256").update(readFileSync(path)).digest("hex");

/** Polls `probe` until it answers something truthy; fails after `attempts` tries. */
async function eventually(probe, what, attempts = 600) {
  for (let attempt = 0; attempt < attempts; attempt += 1) {
    const value = await probe();
    if (value) return value;
    await sleep(100);
  }
  throw new Error(`gave up waiting for ${what}`);
}

/** Pids of our processes running `program` (also after it was replaced on disk). */
function processesRunning(program) {
  return readdirSync("/proc")
    .filter((entry) => /^\d+$/.test(entry))
    .filter((pid) => {
      try {
        const exe = readlinkSync(`/proc/${pid}/exe`);
        return exe === program || exe === `${program} (deleted)`;
      } catch {
        return false;
      }
    })
    .map(Number);
}

/** A release feed on 127.0.0.1: the manifest at /feed and the package at /package. */
async function startFeed(version, packageBytes, signatureBase64) {
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(request.url);
    const base = `http://127.0.0.1:${server.address().port}`;
    if (request.url.startsWith("/feed")) {
      response.setHeader("Content-Type", "application/json");
      response.end(
        JSON.stringify({
          version,
          notes: "Faster checkout",
          pub_date: "2025-03-07T09:00:00Z",
          platforms: { "linux-x86_64": { url: `${base}/package`, signature: signatureBase64 } },
        }),
      );
    } else if (request.url === "/package") {
      response.setHeader("Content-Type", "application/octet-stream");
      response.end(packageBytes);
    } else {
      response.statusCode = 404;
      response.end();
    }
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  return {
    url: `http://127.0.0.1:${server.address().port}/feed`,
    requests,
    stop: () => new Promise((done) => server.close(done)),
  };
}

/** Waits for the development page's upkeep hooks, then runs `script` with them as `upkeep`. */
async function withUpkeep(driver, script, ...args) {
  await driver.wait(() => driver.executeScript("return Boolean(window.__qpos && window.__qpos.upkeep)"), WAIT_MS);
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const upkeep = window.__qpos.upkeep;
     (async (...args) => { ${script} })(...Array.from(arguments).slice(0, -1)).then(
       (ok) => done({ ok: ok ?? null }),
       (error) => done({ error: String(error) }));`,
    ...args,
  );
}

/**
 * Signs in as far as upkeep cares, optionally opens the till, reads the open
 * shift and makes the till ready, which checks for an update at once.
 */
function becomeReady(driver, serverUrl, { shiftOpen }) {
  return withUpkeep(
    driver,
    `const [url, credentials, shiftOpen] = args;
     upkeep.begin(url, credentials);
     if (shiftOpen) await upkeep.openTill();
     const open = await upkeep.readOpenShift();
     upkeep.ready();
     return open;`,
    serverUrl,
    credentials,
    shiftOpen,
  );
}

describe("updating the till", { skip: !existsSync(nextBinary) && "build/quorvanta-pos-next is not built" }, () => {
  let work;
  let keys;
  let signedPackage;
  let server;
  let nextVersion;

  before(async () => {
    // The second build reports a newer version than VERSION; the feed offers that one.
    nextVersion = reportedVersion(nextBinary);
    work = mkdtempSync(join(tmpdir(), "qpos-update-"));
    execFileSync("minisign", ["-G", "-W", "-p", join(work, "pub"), "-s", join(work, "sec")], { stdio: "ignore" });
    signedPackage = join(work, `quorvanta-pos-${nextVersion}`);
    copyFileSync(nextBinary, signedPackage);
    // A release's signature vouches for its version in the trusted comment.
    execFileSync("minisign", ["-S", "-s", join(work, "sec"), "-m", signedPackage, "-t", `version:${nextVersion}`], {
      stdio: "ignore",
    });
    keys = {
      pubkey: readFileSync(join(work, "pub")).toString("base64"),
      signature: readFileSync(`${signedPackage}.minisig`).toString("base64"),
    };
    server = await startFakeServer();
  });
  after(async () => {
    await server?.stop();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  /** A fresh copy of the build's till in its own folder. */
  function tillCopy(name) {
    const folder = mkdtempSync(join(work, `${name}-`));
    const copy = join(folder, "quorvanta-pos");
    copyFileSync(tillBinary, copy);
    chmodSync(copy, 0o755);
    return copy;
  }

  it("reports a tampered package as failed and installs nothing", async () => {
    const bytes = readFileSync(signedPackage);
    bytes[bytes.length >> 1] ^= 0xff;
    const feed = await startFeed(nextVersion, bytes, keys.signature);
    const copy = tillCopy("tampered");
    const before = digest(copy);
    server.reset();
    const till = await startTill({
      binary: copy,
      env: { QPOS_TEST_UPDATE_FEED: feed.url, QPOS_TEST_UPDATE_PUBKEY: keys.pubkey },
    });
    try {
      assert.deepEqual(await becomeReady(till.driver, server.url, { shiftOpen: false }), { ok: false });
      await eventually(() => server.state.updateStatuses.length >= 2, "the failure report");
      const [downloading, failed] = server.state.updateStatuses;
      assert.equal(downloading, `downloading ${nextVersion}`);
      assert.match(failed, /^check failed: .*signature/);
      assert.ok(failed.length <= 140);
      assert.ok(feed.requests.includes("/package"));
      assert.deepEqual(await withUpkeep(till.driver, "return upkeep.state();"), {
        ok: { state: "idle", heldVersion: null },
      });
      assert.equal(digest(copy), before);
      assert.deepEqual(await invokeInPage(till.driver, "plugin:app|version"), { ok: appVersion });

      // A closing still backs up, compressed by the web view itself.
      await withUpkeep(till.driver, "await upkeep.openTill(); await upkeep.closeTill();");
      await eventually(() => server.state.backups.length === 1, "the closing's backup");
      const [backup] = server.state.backups;
      assert.equal(backup.trigger, "Shift Close");
      assert.equal(backup.app_version, appVersion);
      assert.deepEqual(Object.keys(backup.payload.tables), ["sales", "sync_meta"]);
      assert.equal(server.state.updateStatuses.length, 2);
      assert.equal(digest(copy), before);
    } finally {
      await till.stop();
      await feed.stop();
    }
  });

  it("holds the release while a shift is open, installs it at the closing and restarts on it", async () => {
    const feed = await startFeed(nextVersion, readFileSync(signedPackage), keys.signature);
    const copy = tillCopy("held");
    const before = digest(copy);
    const env = { QPOS_TEST_UPDATE_FEED: feed.url, QPOS_TEST_UPDATE_PUBKEY: keys.pubkey };
    server.reset();
    const till = await startTill({ binary: copy, env });
    let pids = [];
    try {
      assert.deepEqual(await becomeReady(till.driver, server.url, { shiftOpen: true }), { ok: true });
      await eventually(() => server.state.updateStatuses.includes(ready(nextVersion)), "the release to be held");
      assert.deepEqual(server.state.updateStatuses, [`downloading ${nextVersion}`, ready(nextVersion)]);
      assert.deepEqual(await withUpkeep(till.driver, "return upkeep.state();"), {
        ok: { state: "held", heldVersion: nextVersion },
      });
      // Held, not installed: the program on disk and the running one are the old ones.
      assert.equal(digest(copy), before);
      assert.deepEqual(await invokeInPage(till.driver, "plugin:app|version"), { ok: appVersion });

      pids = processesRunning(copy);
      assert.equal(pids.length, 1);
      const [pid] = pids;
      // The closing installs and restarts; the session may end with the old program.
      await till.driver.executeScript("void window.__qpos.upkeep.closeTill();").catch(() => undefined);
      const installed = digest(nextBinary);
      await eventually(() => existsSync(copy) && digest(copy) === installed, "the install");
      // The same process now runs the file at the copy's path again: it has exec'd the new program.
      await eventually(() => readlinkSync(`/proc/${pid}/exe`) === copy, "the restart");
    } finally {
      await till.stop().catch(() => undefined);
      for (const pid of pids) {
        try {
          process.kill(pid);
        } catch {
          // already gone with the session
        }
      }
    }

    const restarted = await startTill({ binary: copy, env });
    try {
      assert.deepEqual(await invokeInPage(restarted.driver, "plugin:app|version"), { ok: nextVersion });
    } finally {
      await restarted.stop();
      await feed.stop();
    }
  });
});
