// The header's badge at start with the server down: a till whose outbox has
// nothing to send learns from its first server call after start that the
// server can't be reached, and says "Offline" from the sign-in screen on and
// while the till screen shows.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { By, until } from "selenium-webdriver";
import { byText, click, eventually, screenshotOnFailure, tillPeers, typeInto, WAIT_MS } from "./harness.mjs";
import { activateAndSignIn, answered, CASHIER, openTill, SEARCH_FIELD } from "./selling.mjs";

const SCREENSHOTS = process.env.QPOS_SCREENSHOTS ?? "/tmp/qpos-connectivity";

describe("the connectivity badge", () => {
  const peers = tillPeers({ keptHome: "badge" });

  it("reads Offline on the sign-in and till screens when the till starts with the server down", async () => {
    const { server } = peers;
    let till = await peers.startTill();
    let { driver } = till;
    await screenshotOnFailure(driver, SCREENSHOTS, "failure-setup", async () => {
      await activateAndSignIn(driver, server);
      await openTill(driver, "100");
      await eventually(
        driver,
        async () => answered(await server.requests(), "open_shift").length === 1,
        "the opening did not sync",
      );
    });
    await till.stop({ keepData: true });
    await server.stop();

    // Nothing waits in the outbox, so no pass calls the server: only the
    // till's own first call can tell.
    till = await peers.startTill();
    driver = till.driver;
    await screenshotOnFailure(driver, SCREENSHOTS, "failure", async () => {
      await driver.wait(until.elementLocated(byText("div", "Who's working?")), WAIT_MS);
      const signInAt = Date.now();
      await eventually(
        driver,
        async () => (await driver.findElements(byText("span", "Offline"))).length > 0,
        "the badge did not read Offline on the sign-in screen",
      );
      console.log(`# badge read Offline ${Date.now() - signInAt} ms after the sign-in screen showed`);
      await click(driver, "button", CASHIER.displayName);
      await typeInto(driver, 'input[aria-label="PIN"]', [CASHIER.pin]);
      await driver.wait(until.elementLocated(By.css(SEARCH_FIELD)), WAIT_MS);
      const shownAt = Date.now();
      const badge = await eventually(
        driver,
        async () => (await driver.findElements(byText("span", "Offline")))[0],
        "the badge did not read Offline",
      );
      console.log(`# badge read Offline ${Date.now() - shownAt} ms after the till screen showed`);
      assert.equal(await badge.getAttribute("title"), "Network is up, but the server can't be reached");
      assert.equal((await driver.findElements(byText("span", "Online"))).length, 0);
    });
  });
});
