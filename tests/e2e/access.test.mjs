// From a fresh till to a signed-in cashier, in the real window, against the
// business-server test double running as its own process.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, it } from "node:test";
import { By, Key, until } from "selenium-webdriver";
import { activationCodeFor } from "../fake-server/server.mjs";
import { freePort, repoRoot, startTill } from "./harness.mjs";

const WAIT_MS = 45_000;

/** Starts the test double as a child process; resolves once it listens. */
async function startServerProcess() {
  const port = await freePort();
  const child = spawn(process.execPath, [join(repoRoot, "tests/fake-server/server.mjs"), "--port", String(port)], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const url = await new Promise((done, failed) => {
    child.once("exit", (code) => failed(new Error(`fake server exited with ${code}`)));
    createInterface({ input: child.stdout }).on("line", (line) => {
      const found = /listening on (\S+)/.exec(line);
      if (found) done(found[1]);
    });
  });
  return {
    url,
    async state() {
      return (await fetch(`${url}/__control/state`)).json();
    },
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((done) => child.once("exit", done));
      child.kill("SIGTERM");
      await exited;
    },
  };
}

const byText = (tag, text) => By.xpath(`//${tag}[normalize-space()=${JSON.stringify(text)}]`);

async function waitForText(driver, tag, text) {
  return driver.wait(until.elementLocated(byText(tag, text)), WAIT_MS, `"${text}" did not show`);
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

describe("from a fresh till to a signed-in cashier", () => {
  let server;
  let home;
  let till;
  before(async () => {
    server = await startServerProcess();
    home = mkdtempSync(join(tmpdir(), "qpos-e2e-access-"));
  });
  after(async () => {
    await till?.stop();
    await server?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  it("activates, keeps the credentials across a restart, adds a cashier and signs in", async () => {
    till = await startTill({ configHome: home });
    let { driver } = till;

    await waitForText(driver, "div", "Activate this till");
    await typeInto(driver, "#activation-code", [activationCodeFor(`${server.url}/`)]);
    await typeInto(driver, "#till-label", ["Till 1"]);
    await click(driver, "button", "Activate");
    await waitForText(driver, "div", "Who's working?");
    await waitForText(driver, "h1", "Quorvanta POS");
    await waitForText(driver, "span", "v0.1.18");

    const vaultFile = join(home, "com.quorvanta.pos", "device-vault.vault");
    assert.equal(existsSync(vaultFile), true);
    const activations = (await server.state()).activations;
    assert.equal(activations.length, 1);
    assert.equal(activations[0].device_name, "Till 1");

    // A restart goes straight to sign-in with the stored credentials.
    await till.stop({ keepData: true });
    till = await startTill({ configHome: home });
    driver = till.driver;
    await waitForText(driver, "div", "Who's working?");
    assert.equal((await driver.findElements(byText("div", "Activate this till"))).length, 0);

    await click(driver, "button", "+ Add cashier");
    await typeInto(driver, "#setup-code", ["CASH-12345", Key.ENTER]);
    await waitForText(driver, "div", "Set a PIN for Bilal Ahmed");
    await typeInto(driver, "#new-pin", ["13579"]);
    await typeInto(driver, "#confirm-pin", ["13579"]);
    await click(driver, "button", "Save PIN");

    // Signed in at once: the signed-in frame with its header.
    await click(driver, "button", "Log out");
    await click(driver, "button", "Bilal Ahmed");
    await typeInto(driver, 'input[aria-label="PIN"]', ["1111", Key.ENTER]);
    await waitForText(driver, "div", "Incorrect PIN.");
    await typeInto(driver, 'input[aria-label="PIN"]', ["13579"]);
    await waitForText(driver, "button", "Log out");
    await waitForText(driver, "span", "v0.1.18");
    await waitForText(driver, "span", "Online");
    assert.equal((await driver.findElements(byText("div", "Who's working?"))).length, 0);
  });
});
