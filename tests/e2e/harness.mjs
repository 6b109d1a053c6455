// Drives the real till binary in a real window through WebKitWebDriver.
// Each session gets a fresh application-data folder.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { Builder } from "selenium-webdriver";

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
