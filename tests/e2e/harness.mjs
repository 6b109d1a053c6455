// Drives the real till binary in a real window through WebKitWebDriver.
// Each session gets a fresh application-data folder.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { createInterface } from "node:readline";
import { Builder, By, error as webDriverError, Key, until } from "selenium-webdriver";
import { startPrinterListener } from "./printer-listener.mjs";

export const repoRoot = resolve(import.meta.dirname, "..", "..");
export const tillBinary = process.env.QPOS_BINARY ?? join(repoRoot, "build", "quorvanta-pos");
/** The till's version as written in VERSION, which the build gives the program. */
export const appVersion = readFileSync(join(repoRoot, "VERSION"), "utf8").trim();

/** The version a till program reports, asked over --stdio-bridge without a window. */
export function reportedVersion(binary) {
  const home = mkdtempSync(join(tmpdir(), "qpos-version-"));
  try {
    const output = execFileSync(binary, ["--stdio-bridge"], {
      input: JSON.stringify({ id: 1, cmd: "plugin:app|version", args: {} }) + "\n",
      env: { ...process.env, XDG_CONFIG_HOME: home, DISPLAY: "" },
      encoding: "utf8",
    });
    return JSON.parse(output.trim()).ok;
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

export async function freePort() {
  return new Promise((done, failed) => {
    const server = createServer();
    server.once("error", failed);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

async function waitForDriver(port, child) {
  for (let attempt = 0; attempt < WAIT_MS / 100; attempt += 1) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
    try {
      const response = await fetch(`http://127.0.0.1:${port}/status`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await sleep(100);
  }
  throw new Error("WebKitWebDriver did not start");
}

/** The processes `pid` started, each as { pid, name } (its command line). */
export function childProcesses(pid) {
  return execFileSync("ps", ["-o", "pid=,args=", "--ppid", String(pid)], { encoding: "utf8" })
    .trim()
    .split("\n")
    .filter((line) => line.trim() !== "")
    .map((line) => {
      const [child, ...args] = line.trim().split(/\s+/);
      return { pid: Number(child), name: args.join(" ") };
    });
}

/** The till's own process: WebKitWebDriver's child running the till binary. */
function tillPid(driverPid) {
  const children = childProcesses(driverPid).filter((child) => child.name.includes("--automation"));
  assert.equal(
    children.length,
    1,
    `expected one till under WebKitWebDriver, found: ${children.map((c) => c.name).join(" | ")}`,
  );
  return children[0].pid;
}

/** WebKitWebDriver's arguments to listen on `port` of the loopback. */
export const driverArgs = (port) => [`--port=${port}`, "--host=127.0.0.1"];

/**
 * Waits for the WebKitWebDriver `driverProcess` (or the process it runs
 * under) to listen on `port` and opens a session: the till in its window.
 */
export async function openTillSession(port, driverProcess, { binary = tillBinary, args = [] } = {}) {
  await waitForDriver(port, driverProcess);
  const driver = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({
      browserName: "quorvanta-pos",
      "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] },
    })
    .build();
  // A script that waits for the page (a long batch, a reply from the shell)
  // gets the same limit as every other wait, not WebDriver's 30 s.
  await driver.manage().setTimeouts({ script: WAIT_MS });
  return driver;
}

/**
 * Ends a process started with `detached: true` together with every process it
 * started: a till that WebKitWebDriver launched but no session took (a release
 * build refuses automation) would otherwise stay open and keep the test
 * runner's output open with it.
 */
export function endProcessGroup(child, signal = "SIGTERM") {
  try {
    process.kill(-child.pid, signal);
  } catch {
    child.kill(signal);
  }
}

/**
 * Starts the till under WebDriver; `stop()` ends the session and cleans up.
 * `binary` runs another till program than the build's (e.g. a copy that an
 * update may replace). `args` go to the till after --automation;
 * `driverPid` is WebKitWebDriver's, whose child the till is.
 */
export async function startTill({ env = {}, configHome, binary = tillBinary, args = [] } = {}) {
  const home = configHome ?? mkdtempSync(join(tmpdir(), "qpos-e2e-"));
  const port = await freePort();
  const driverProcess = spawn("WebKitWebDriver", driverArgs(port), {
    env: { ...process.env, XDG_CONFIG_HOME: home, ...env },
    stdio: ["ignore", "inherit", "inherit"],
    detached: true,
  });
  try {
    const driver = await openTillSession(port, driverProcess, { binary, args });
    // The page draws its first frame before its script runs; the session is
    // ready for calls into the page once that script has set up its hooks.
    await driver.wait(() => driver.executeScript("return Boolean(window.__qpos);"), WAIT_MS);
    const till = tillPid(driverProcess.pid);
    return {
      driver,
      configHome: home,
      driverPid: driverProcess.pid,
      tillPid: till,
      async stop({ keepData = false } = {}) {
        let sessionEnded = false;
        try {
          await driver.quit();
          sessionEnded = true;
        } finally {
          // The till closes with the session in its own time (the web view
          // still writes its storage), normally before the driver is gone.
          // One still running after that (its page's process ended and took
          // the session with it) is ended here, or it would outlive the run.
          driverProcess.kill();
          await endTill(till, sessionEnded ? 5_000 : 0);
          if (!keepData && !configHome) rmSync(home, { recursive: true, force: true });
        }
      },
    };
  } catch (error) {
    endProcessGroup(driverProcess);
    throw error;
  }
}

/** Whether process `pid` still runs (a zombie counts as ended). */
function isRunning(pid) {
  try {
    process.kill(pid, 0);
  } catch {
    return false;
  }
  try {
    return !/^\S+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, "utf8"));
  } catch {
    return false;
  }
}

/** Resolves once process `pid` has ended; throws if it still runs after WAIT_MS. */
export async function waitForExit(pid) {
  for (let waited = 0; waited < WAIT_MS && isRunning(pid); waited += 50) await sleep(50);
  if (isRunning(pid)) throw new Error(`process ${pid} is still running`);
}

/** Gives the till `graceMs` to close by itself, then ends it and its children. */
async function endTill(pid, graceMs) {
  for (let waited = 0; waited < graceMs && isRunning(pid); waited += 100) await sleep(100);
  if (!isRunning(pid)) return;
  for (const child of childProcesses(pid)) process.kill(child.pid, "SIGKILL");
  process.kill(pid, "SIGKILL");
}

/** Calls a shell command from the page through its own bridge client. */
export async function invokeInPage(driver, command, args = {}) {
  return driver.executeAsyncScript(
    `const [command, args, done] = arguments;
     window.__qpos.invoke(command, args).then(
       (ok) => done({ ok }),
       (error) => done({ error: typeof error === "string" ? error : String(error) }));`,
    command,
    args,
  );
}

/** Generous: the window, the shell and the page share one slow CI machine. */
export const WAIT_MS = 45_000;

/**
 * Starts the business-server test double as a child process; resolves once it
 * listens, with `items` generated items added to its catalogue.
 * `control(action, body)` drives its /__control/ endpoints.
 */
export async function startServerProcess({ items = 0 } = {}) {
  const port = await freePort();
  const serverArgs = ["--port", String(port), "--items", String(items)];
  const child = spawn(process.execPath, [join(repoRoot, "tests/fake-server/server.mjs"), ...serverArgs], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const url = await new Promise((done, failed) => {
    child.once("exit", (code) => failed(new Error(`fake server exited with ${code}`)));
    createInterface({ input: child.stdout }).on("line", (line) => {
      const found = /listening on (\S+)/.exec(line);
      if (found) done(found[1]);
    });
  });
  const control = async (action, body) => {
    const response = await fetch(`${url}/__control/${action}`, {
      method: body === undefined ? "GET" : "POST",
      headers: body === undefined ? {} : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`control ${action} answered ${response.status}`);
    return response.json();
  };
  return {
    url,
    control,
    state: () => control("state"),
    requests: () => control("requests"),
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((done) => child.once("exit", done));
      child.kill("SIGTERM");
      await exited;
    },
  };
}

/**
 * The peers of the walks in one `describe` block, started before them: the
 * server double (with `items` generated items), a printer listener when
 * `printer`, and an application-data folder kept across the till's restarts
 * when `keptHome` names one. Afterwards every till started through
 * `startTill` and not stopped by its walk is stopped, then the printer (the
 * one `peers.printer` holds by then) and the server, and the folder removed.
 */
export function tillPeers({ items = 0, printer = false, keptHome = "" } = {}) {
  const running = new Set();
  const peers = {
    server: undefined,
    printer: undefined,
    home: undefined,
    /** A till on the kept folder, if any; `options` as for the harness's `startTill`. */
    async startTill(options = {}) {
      const till = await startTill({ configHome: peers.home, ...options });
      const stop = till.stop;
      till.stop = (how) => {
        running.delete(till);
        return stop(how);
      };
      running.add(till);
      return till;
    },
  };
  before(async () => {
    peers.server = await startServerProcess({ items });
    if (printer) peers.printer = await startPrinterListener();
    if (keptHome) peers.home = mkdtempSync(join(tmpdir(), `qpos-e2e-${keptHome}-`));
  });
  after(async () => {
    try {
      for (const till of running) await till.stop();
    } finally {
      await peers.printer?.close();
      await peers.server?.stop();
      if (peers.home) rmSync(peers.home, { recursive: true, force: true });
    }
  });
  return peers;
}

export const byText = (tag, text) => By.xpath(`//${tag}[normalize-space()=${JSON.stringify(text)}]`);

export async function waitForText(driver, tag, text) {
  return driver.wait(until.elementLocated(byText(tag, text)), WAIT_MS, `"${text}" did not show`);
}

export async function click(driver, tag, text) {
  const element = await waitForText(driver, tag, text);
  await driver.wait(until.elementIsEnabled(element), WAIT_MS, `"${text}" stayed disabled`);
  await element.click();
}

export async function typeInto(driver, css, keys) {
  const field = await driver.wait(until.elementLocated(By.css(css)), WAIT_MS, `${css} did not show`);
  await field.sendKeys(...keys);
}

/** Activates a fresh till with an activation code and waits for sign-in. */
export async function activateTill(driver, activationCode, label = "Till 1") {
  await waitForText(driver, "div", "Activate this till");
  await typeInto(driver, "#activation-code", [activationCode]);
  await typeInto(driver, "#till-label", [label]);
  await click(driver, "button", "Activate");
  await waitForText(driver, "div", "Who's working?");
}

/** Adds a cashier with a setup code and sets the PIN, which signs them in. */
export async function addCashier(driver, { setupCode, displayName, pin }) {
  await click(driver, "button", "+ Add cashier");
  await typeInto(driver, "#setup-code", [setupCode, Key.ENTER]);
  await waitForText(driver, "div", `Set a PIN for ${displayName}`);
  await typeInto(driver, "#new-pin", [pin]);
  await typeInto(driver, "#confirm-pin", [pin]);
  await click(driver, "button", "Save PIN");
}

/** The input a label names (the screens tie labels to fields by id). */
export async function fieldLabelled(driver, text) {
  const label = await waitForText(driver, "label", text);
  return driver.findElement(By.id(await label.getAttribute("for")));
}

/**
 * Waits for the field to hold `text`. WebDriver's keys come all at once, as
 * a scanner's do: the till holds back such a run of keys until it is sure no
 * Enter ends it as a scan, and types them then.
 */
export async function fieldHolds(field, text) {
  await field
    .getDriver()
    .wait(async () => (await field.getAttribute("value")) === text, WAIT_MS, `the field does not hold "${text}"`);
}

/** Replaces a field's content as a cashier would: erase it, type the new text. */
export async function replaceText(field, text) {
  const length = (await field.getAttribute("value")).length;
  if (length > 0) await field.sendKeys(Key.END, ...Array(length).fill(Key.BACK_SPACE));
  if (text !== "") await field.sendKeys(text);
  await fieldHolds(field, text);
}

/** Types `text` at the end of the field and waits for the field to hold it; answers the field. */
export async function typeText(driver, css, text) {
  const field = await driver.wait(until.elementLocated(By.css(css)), WAIT_MS, `${css} did not show`);
  const before = await field.getAttribute("value");
  await field.sendKeys(text);
  await fieldHolds(field, before + text);
  return field;
}

/**
 * Types `text` into the field and then presses Enter, as a person does: the
 * Enter once the text is in, not in the same breath (that would be a scan).
 */
export async function enterText(driver, css, text) {
  const field = await typeText(driver, css, text);
  await field.sendKeys(Key.ENTER);
}

/**
 * Waits for `condition` (an async function answering a truthy value) with the
 * driver's clock. An element the page redrew while the condition read it
 * counts as "not yet": the next round reads the page afresh.
 */
export async function eventually(driver, condition, message) {
  const tolerant = async () => {
    try {
      return await condition();
    } catch (failure) {
      if (failure instanceof webDriverError.StaleElementReferenceError) return false;
      throw failure;
    }
  };
  return driver.wait(tolerant, WAIT_MS, message);
}

/** Sizes the window so that the page is `width` by `height` CSS pixels, and waits until it is. */
export async function setWindowSize(driver, width, height) {
  await driver.manage().window().setRect({ width, height });
  await eventually(
    driver,
    async () => {
      const [innerWidth, innerHeight] = await driver.executeScript("return [innerWidth, innerHeight]");
      return innerWidth === width && innerHeight === height;
    },
    `the page never became ${width}x${height}`,
  );
}

/** A promise's value, or a failure after the generous wait. */
export function within(promise, message) {
  let timer;
  const expired = new Promise((_, failed) => {
    timer = setTimeout(() => failed(new Error(message)), WAIT_MS);
  });
  return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
}

// Starts repainting one transparent pixel in the window's corner every frame;
// `window.__qposStopRepainting()` ends it. Both colours are fully transparent,
// so the picture is the page's own.
const START_REPAINTING = `
  if (window.__qposStopRepainting) return;
  const mark = document.createElement("qpos-repaint-mark");
  mark.setAttribute("aria-hidden", "true");
  mark.style.cssText =
    "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;background:rgba(0,0,0,0)";
  document.documentElement.append(mark);
  let frame = 0;
  let handle;
  const repaint = () => {
    mark.style.backgroundColor = frame % 2 ? "rgba(0,0,0,0)" : "rgba(255,255,255,0)";
    frame += 1;
    handle = requestAnimationFrame(repaint);
  };
  handle = requestAnimationFrame(repaint);
  window.__qposStopRepainting = () => {
    cancelAnimationFrame(handle);
    mark.remove();
    delete window.__qposStopRepainting;
  };`;
const STOP_REPAINTING = "window.__qposStopRepainting?.();";

/**
 * The window as a PNG (base64). WebKitWebDriver takes the picture once the
 * web process has painted a frame after the request; a window drawn without
 * accelerated compositing does not always paint one for a page that stands
 * still, and the request would then wait for ever. The page is therefore made
 * to repaint an invisible pixel until the picture has come, and the wait is
 * bounded like every other one.
 */
async function takeScreenshot(driver) {
  await driver.executeScript(START_REPAINTING);
  try {
    return await within(driver.takeScreenshot(), "the window's screenshot did not come");
  } finally {
    await driver.executeScript(STOP_REPAINTING).catch(() => {});
  }
}

export async function screenshot(driver, folder, name) {
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, `${name}.png`), await takeScreenshot(driver), "base64");
}

/** Runs `steps`; should they fail, saves the window as it stood then as `name`.png in `folder`. */
export async function screenshotOnFailure(driver, folder, name, steps) {
  try {
    return await steps();
  } catch (error) {
    await screenshot(driver, folder, name).catch(() => {});
    throw error;
  }
}

/**
 * Runs request lines through a second till process (`--stdio-bridge`) on the
 * application-data folder `configHome`; answers one reply a line.
 */
export async function bridgeExchange(configHome, requests) {
  const child = spawn(tillBinary, ["--stdio-bridge"], {
    env: { ...process.env, XDG_CONFIG_HOME: configHome, DISPLAY: "" },
    stdio: ["pipe", "pipe", "inherit"],
  });
  let output = "";
  child.stdout.on("data", (chunk) => {
    output += chunk;
  });
  child.stdin.end(requests.map((request) => JSON.stringify(request)).join("\n") + "\n");
  const code = await new Promise((done) => child.on("close", done));
  if (code !== 0) throw new Error(`the stdio bridge exited with ${code}`);
  return output
    .trim()
    .split("\n")
    .map((line) => JSON.parse(line));
}

/** Rows of one SELECT on the till's catalog.db, read by a second process. */
export async function selectFromTillDatabase(configHome, query, values = []) {
  const db = "sqlite:catalog.db";
  const [loaded, selected] = await bridgeExchange(configHome, [
    { id: 1, cmd: "plugin:sql|load", args: { db } },
    { id: 2, cmd: "plugin:sql|select", args: { db, query, values } },
  ]);
  if (loaded.error) throw new Error(`load: ${loaded.error}`);
  if (selected.error) throw new Error(`select: ${selected.error}`);
  return selected.ok ?? selected.result ?? selected.value;
}
