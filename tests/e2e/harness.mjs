// Drives the real till binary in a real window through WebKitWebDriver.
// Each session gets a fresh application-data folder.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { createInterface } from "node:readline";
import { Builder, By, Key, until } from "selenium-webdriver";

export const repoRoot = resolve(import.meta.dirname, "..", "..");
export const tillBinary = process.env.QPOS_BINARY ?? join(repoRoot, "build", "quorvanta-pos");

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
  for (let attempt = 0; attempt < 100; attempt += 1) {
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

/**
 * Starts the till under WebDriver; `stop()` ends the session and cleans up.
 * `binary` runs another till program than the build's (e.g. a copy that an
 * update may replace). `args` go to the till after --automation;
 * `driverPid` is WebKitWebDriver's, whose child the till is.
 */
export async function startTill({ env = {}, configHome, binary = tillBinary, args = [] } = {}) {
  const home = configHome ?? mkdtempSync(join(tmpdir(), "qpos-e2e-"));
  const port = await freePort();
  const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: { ...process.env, XDG_CONFIG_HOME: home, ...env },
    stdio: ["ignore", "inherit", "inherit"],
  });
  try {
    await waitForDriver(port, driverProcess);
    const driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        browserName: "quorvanta-pos",
        "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] },
      })
      .build();
    return {
      driver,
      configHome: home,
      driverPid: driverProcess.pid,
      async stop({ keepData = false } = {}) {
        try {
          await driver.quit();
        } finally {
          driverProcess.kill();
          if (!keepData && !configHome) rmSync(home, { recursive: true, force: true });
        }
      },
    };
  } catch (error) {
    driverProcess.kill();
    throw error;
  }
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
