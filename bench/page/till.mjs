// What the page benchmarks share: the till and the bare window as processes,
// their benchmark marks, the business-server test double, activation and
// sign-in through WebDriver, and the memory of a process tree.
import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { setTimeout as sleep } from "node:timers/promises";
import { By, Key, until } from "../../tests/e2e/node_modules/selenium-webdriver/index.js";
import { repoRoot, startTill, tillBinary } from "../../tests/e2e/harness.mjs";
import { activationCodeFor, startFakeServer } from "../../tests/fake-server/server.mjs";
import { bigBootstrap } from "./catalogue.mjs";

export { repoRoot, startTill, tillBinary, startFakeServer, sleep };
export const bareWindowBinary = join(repoRoot, "build", "bench", "qpos_bare_window");
export const catalogInsertBinary = join(repoRoot, "build", "bench", "qpos_catalog_insert");
/** Marks the till's first frame and its sign-in screen (loaded with --bench-echo). */
export const marksScript = join(repoRoot, "bench", "page", "marks.js");

const WAIT_MS = 120_000;

/**
 * Starts a window process (the till with --bench-echo, or the bare window)
 * and follows the "qpos-bench-mark {ns} {name}" lines it prints. `startNs` is
 * taken just before the spawn, on the same clock (CLOCK_MONOTONIC).
 */
export function spawnWindow(binary, args, env = {}) {
  const marks = new Map();
  const waiting = new Map();
  const startNs = process.hrtime.bigint();
  const child = spawn(binary, args, { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] });
  createInterface({ input: child.stdout }).on("line", (line) => {
    const found = /^qpos-bench-mark (\d+) (\S+)/.exec(line);
    if (!found) return;
    const ms = Number(BigInt(found[1]) - startNs) / 1e6;
    marks.set(found[2], ms);
    waiting.get(found[2])?.(ms);
  });
  child.stderr.on("data", () => {}); // WebKit's chatter
  const exited = new Promise((done) => child.once("exit", done));
  return {
    child,
    /** Every mark printed so far: its name to milliseconds from the spawn. */
    marks,
    /** Milliseconds from the spawn to the mark `name`. */
    mark(name, timeoutMs = WAIT_MS) {
      if (marks.has(name)) return Promise.resolve(marks.get(name));
      return new Promise((done, failed) => {
        const timer = setTimeout(() => failed(new Error(`no mark ${name} from ${binary}`)), timeoutMs);
        waiting.set(name, (ms) => {
          clearTimeout(timer);
          done(ms);
        });
        exited.then(() => failed(new Error(`${binary} exited before the mark ${name}`)));
      });
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      await exited;
    },
    exited,
  };
}

/** The business-server test double in this process, with `bootstrap` as its catalogue when given. */
export async function startServer(bootstrap) {
  const server = await startFakeServer();
  if (bootstrap) Object.assign(server.state.bootstrap, bootstrap);
  return server;
}

const byText = (tag, text) => By.xpath(`//${tag}[normalize-space()=${JSON.stringify(text)}]`);

export async function waitForText(driver, tag, text, timeoutMs = WAIT_MS) {
  return driver.wait(until.elementLocated(byText(tag, text)), timeoutMs, `"${text}" did not show`);
}

async function click(driver, tag, text) {
  const element = await waitForText(driver, tag, text);
  await driver.wait(until.elementIsEnabled(element), WAIT_MS);
  await element.click();
}

async function typeInto(driver, css, keys) {
  const field = await driver.wait(until.elementLocated(By.css(css)), WAIT_MS);
  await field.sendKeys(...keys);
}

/** Activates a fresh till against the server; ends at the sign-in screen. */
export async function activate(driver, server) {
  await waitForText(driver, "div", "Activate this till");
  await typeInto(driver, "#activation-code", [activationCodeFor(`${server.url}/`)]);
  await typeInto(driver, "#till-label", ["Bench till"]);
  await click(driver, "button", "Activate");
  await waitForText(driver, "div", "Who's working?");
}

/** From the sign-in screen: adds a cashier by setup code, sets a PIN, is signed in. */
export async function addCashierAndSignIn(driver) {
  await click(driver, "button", "+ Add cashier");
  await typeInto(driver, "#setup-code", ["CASH-12345", Key.ENTER]);
  await waitForText(driver, "div", "Set a PIN for Bilal Ahmed");
  await typeInto(driver, "#new-pin", ["13579"]);
  await typeInto(driver, "#confirm-pin", ["13579"]);
  await click(driver, "button", "Save PIN");
  await waitForText(driver, "button", "Log out");
}

/** From the signed-in frame: opens the till with a cash float of 1000. */
export async function openTill(driver) {
  await waitForText(driver, "label", "Opening cash float");
  const label = await driver.findElement(byText("label", "Opening cash float"));
  const field = await driver.findElement(By.id(await label.getAttribute("for")));
  await field.sendKeys("1000");
  await driver.wait(async () => (await field.getAttribute("value")) === "1000", 45_000, "the float was not typed");
  await click(driver, "button", "Open till");
}

/**
 * A till at the till screen with a big catalogue: the test double serves
 * `items` items with `barcodes` barcodes (one an item by default), a fresh till in its own folder is
 * activated, a cashier signed in, the catalogue stored by the first
 * bootstrap, the till opened and its first tile drawn. The caller stops
 * `till` and `server` and removes `home`.
 */
export async function tillWithBigCatalogue({ items, barcodes = items, version, folderPrefix, args = [], env = {} }) {
  const server = await startServer(bigBootstrap({ items, barcodes, version }));
  const home = mkdtempSync(join(tmpdir(), folderPrefix));
  let till = null;
  try {
    till = await startTill({ configHome: home, args, env });
    const { driver } = till;
    await driver.manage().setTimeouts({ script: 600_000 });
    await activate(driver, server);
    await addCashierAndSignIn(driver);
    const load = await invokeInPage(driver, "plugin:sql|load", { db: "sqlite:catalog.db" });
    let count = 0;
    for (let attempt = 0; attempt < 600 && count < items; attempt += 1) {
      const rows = await invokeInPage(driver, "plugin:sql|select", {
        db: load,
        query: "SELECT COUNT(*) AS count FROM items",
        values: [],
      });
      count = rows[0]?.count ?? 0;
      if (count < items) await sleep(500);
    }
    if (count !== items) throw new Error(`the catalogue holds ${count} items, not ${items}`);
    await openTill(driver);
    await driver.wait(until.elementLocated(By.xpath("//*[contains(text(), 'Product 0 Rice')]")), 120_000);
    return { server, home, till };
  } catch (error) {
    await till?.stop();
    await server.stop();
    rmSync(home, { recursive: true, force: true });
    throw error;
  }
}

/** Calls a shell command through the page's own client. */
export async function invokeInPage(driver, command, args = {}) {
  const reply = await driver.executeAsyncScript(
    `const [command, args, done] = arguments;
     window.__qpos.invoke(command, args).then(
       (ok) => done({ ok }),
       (error) => done({ error: typeof error === "string" ? error : String(error) }));`,
    command,
    args,
  );
  if ("error" in reply) throw new Error(`${command}: ${reply.error}`);
  return reply.ok;
}

function parentOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
  } catch {
    return null;
  }
}

/** `pid` and every process below it. */
export function processTree(pid) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const parent = parentOf(entry);
    if (parent === null) continue;
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
  }
  const tree = [];
  const queue = [pid];
  while (queue.length > 0) {
    const next = queue.shift();
    tree.push(next);
    queue.push(...(children.get(next) ?? []));
  }
  return tree;
}

export function commandOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "?";
  }
}

/** The fields of /proc/PID/smaps_rollup in bytes, by name (empty when the process is gone). */
export function rollupOf(pid) {
  const fields = {};
  try {
    for (const [, name, kB] of readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").matchAll(/^(\w+):\s+(\d+) kB/gm)) {
      fields[name] = Number(kB) * 1024;
    }
  } catch {
    // gone: nothing held
  }
  return fields;
}

/**
 * A process's memory in bytes, two ways. `held`: the pages it wrote itself
 * and alone holds (Private_Dirty: its heaps, stacks, JIT code, the data and
 * relocations of its libraries), which no other process's presence changes.
 * `private`: every page it alone maps (Private_Clean + Private_Dirty), which
 * adds the clean pages of files (mostly library code) that no other process
 * happens to map at the time, droppable and read again from disk on need.
 */
export function memoryOf(pid) {
  const fields = rollupOf(pid);
  const dirty = fields.Private_Dirty ?? 0;
  const clean = fields.Private_Clean ?? 0;
  return { held: dirty, private: dirty + clean, anon: fields.Anonymous ?? 0, clean };
}

/** The tree's summed memory (see `memoryOf`) and each process's. */
export function treeMemory(pid) {
  const parts = processTree(pid).map((p) => ({ pid: p, command: commandOf(p), ...memoryOf(p) }));
  const sum = (key) => parts.reduce((total, part) => total + part[key], 0);
  return { held: sum("held"), private: sum("private"), parts };
}

/** The till process WebKitWebDriver started. */
export function tillUnderDriver(driverPid) {
  const tree = processTree(driverPid);
  const till = tree.find((pid) => commandOf(pid) === "quorvanta-pos");
  if (!till) throw new Error("no till process under WebKitWebDriver");
  return till;
}
