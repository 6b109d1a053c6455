// From a fresh till to a signed-in cashier, in the real window, against the
// business-server test double running as its own process.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { Key } from "selenium-webdriver";
import { activationCodeFor } from "../fake-server/server.mjs";
import { activateTill, addCashier, appVersion, byText, click, tillPeers, typeInto, waitForText } from "./harness.mjs";

describe("from a fresh till to a signed-in cashier", () => {
  const peers = tillPeers({ keptHome: "access" });

  it("activates, keeps the credentials across a restart, adds a cashier and signs in", async () => {
    const { server, home } = peers;
    let till = await peers.startTill();
    let { driver } = till;

    await activateTill(driver, activationCodeFor(`${server.url}/`));
    await waitForText(driver, "h1", "Quorvanta POS");
    await waitForText(driver, "span", `v${appVersion}`);

    const vaultFile = join(home, "com.quorvanta.pos", "device-vault.vault");
    assert.equal(existsSync(vaultFile), true);
    const activations = (await server.state()).activations;
    assert.equal(activations.length, 1);
    assert.equal(activations[0].device_name, "Till 1");

    // A restart goes straight to sign-in with the stored credentials.
    await till.stop({ keepData: true });
    till = await peers.startTill();
    driver = till.driver;
    await waitForText(driver, "div", "Who's working?");
    assert.equal((await driver.findElements(byText("div", "Activate this till"))).length, 0);

    await addCashier(driver, { setupCode: "CASH-12345", displayName: "Bilal Ahmed", pin: "13579" });

    // Signed in at once: the signed-in frame with its header.
    await click(driver, "button", "Log out");
    await click(driver, "button", "Bilal Ahmed");
    await typeInto(driver, 'input[aria-label="PIN"]', ["1111", Key.ENTER]);
    await waitForText(driver, "div", "Incorrect PIN.");
    await typeInto(driver, 'input[aria-label="PIN"]', ["13579"]);
    await waitForText(driver, "button", "Log out");
    await waitForText(driver, "span", `v${appVersion}`);
    await waitForText(driver, "span", "Online");
    assert.equal((await driver.findElements(byText("div", "Who's working?"))).length, 0);
  });
});
