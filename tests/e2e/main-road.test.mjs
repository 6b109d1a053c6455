// A cashier's main road in the real window: a fresh till is activated, a
// cashier signs in, sets up the printer and opens the till; two items are
// sold and paid in cash while the server can't be reached, the receipt
// reaches a loopback printer, and once the server is back the outbox sends
// the opening and the sale; the till is then closed and the closing sent.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { By, Key, until } from "selenium-webdriver";
import { activationCodeFor } from "../fake-server/server.mjs";
import {
  activateTill,
  addCashier,
  byText,
  click,
  enterText,
  eventually,
  fieldLabelled,
  replaceText,
  screenshot as saveScreenshot,
  screenshotOnFailure,
  tillPeers,
  typeInto,
  typeText,
  WAIT_MS,
  waitForText,
  within,
} from "./harness.mjs";
import { answered, SEARCH_FIELD } from "./selling.mjs";
const SCREENSHOTS = process.env.QPOS_SCREENSHOTS ?? "/tmp/qpos-main-road";

const INIT = Buffer.from([0x1b, 0x40]);
const CUT_THEN_PULSE = Buffer.from([0x1d, 0x56, 0x42, 0x00, 0x1b, 0x70, 0x00, 0x19, 0xfa]);

const screenshot = (driver, name) => saveScreenshot(driver, SCREENSHOTS, name);

describe("a cashier's main road", () => {
  const peers = tillPeers({ printer: true });

  it("sells offline, prints, syncs once the server is back and closes the till", async () => {
    const { driver } = await peers.startTill();
    await screenshotOnFailure(driver, SCREENSHOTS, "failure", async () => {
      await walkTheMainRoad(driver);
    });
  });

  async function walkTheMainRoad(driver) {
    const { server, printer } = peers;
    // A fresh till: activation, then a new cashier who sets a PIN and is signed in.
    await activateTill(driver, activationCodeFor(`${server.url}/`));
    await addCashier(driver, { setupCode: "CASH-12345", displayName: "Bilal Ahmed", pin: "24680" });
    await waitForText(driver, "button", "Log out");
    // The catalogue comes from the server at the first start; no shift is open yet.
    await waitForText(driver, "div", "Open the till");

    // From here on the server can't be reached: every call is dropped unanswered.
    await server.control("drop", { method: "*" });

    const floatField = await fieldLabelled(driver, "Opening cash float");
    await replaceText(floatField, "500");
    await click(driver, "button", "Open till");
    await waitForText(driver, "button", "Close till");
    await driver.wait(until.elementLocated(By.css(SEARCH_FIELD)), WAIT_MS);
    await screenshot(driver, "01-till-open");

    // Printer settings: a network printer on the loopback listener.
    await click(driver, "button", "Printer");
    await waitForText(driver, "div", "Receipt printer");
    await replaceText(await fieldLabelled(driver, "Printer IP address"), "127.0.0.1");
    await replaceText(await fieldLabelled(driver, "Port"), String(printer.port));
    await click(driver, "button", "Save");
    await waitForText(driver, "div", "Printer settings saved.");
    await screenshot(driver, "02-printer-settings");
    await click(driver, "button", "Back to till");

    // Two items: one found by a search and Enter, one scanned by barcode and Enter.
    await typeText(driver, SEARCH_FIELD, "basmati");
    await waitForText(driver, "div", "Basmati Rice 5kg");
    await typeInto(driver, SEARCH_FIELD, [Key.ENTER]);
    await waitForText(driver, "div", "PKR 1850.00 × 1");
    await enterText(driver, SEARCH_FIELD, "8964000000028");
    await waitForText(driver, "div", "PKR 620.00 × 1");
    assert.equal(await driver.findElement(By.css(SEARCH_FIELD)).getAttribute("value"), "");
    // 1,850 + 620 with 5% tax.
    await eventually(
      driver,
      async () => (await driver.findElement(By.css('[data-testid="estimated-total"]')).getText()) === "PKR 2593.50",
      "the estimated total is not 1,850 + 620 with 5% tax",
    );
    await screenshot(driver, "03-cart");

    await click(driver, "button", "Complete sale");
    await waitForText(driver, "div", "Checkout");
    await click(driver, "button", "Continue to payment");
    await waitForText(driver, "div", "Total due: PKR 2593.50");
    const received = await driver.wait(until.elementLocated(By.css('input[placeholder="0.00"]')), WAIT_MS);
    await received.sendKeys("3000");
    await waitForText(driver, "span", "PKR 406.50");
    await screenshot(driver, "04-payment");
    await click(driver, "button", "Confirm sale");

    await waitForText(driver, "div", "Sale recorded");
    await waitForText(
      driver,
      "div",
      "No connection right now - this sale will sync automatically once the till is back online.",
    );
    assert.equal(
      (await driver.findElements(By.xpath('//*[starts-with(normalize-space(), "Receipt didn\'t print:")]'))).length,
      0,
    );
    await screenshot(driver, "05-sale-recorded");

    // The receipt: initialise, the items, then the cut and the drawer pulse.
    const receipt = await within(printer.nextJob(), "no receipt reached the printer");
    assert.deepEqual(receipt.subarray(0, 2), INIT);
    const text = receipt.toString("latin1");
    assert.match(text, /Basmati Rice 5kg/);
    assert.match(text, /Cooking Oil 1L/);
    assert.match(text, /pending sync/);
    assert.deepEqual(receipt.subarray(receipt.length - CUT_THEN_PULSE.length), CUT_THEN_PULSE);

    await click(driver, "button", "New sale");
    await waitForText(driver, "div", "No items yet.");
    await waitForText(driver, "span", "Offline");

    // Recorded offline: the till's sync button counts the sale and the shift.
    await click(driver, "button", "Syncing (2)");
    await waitForText(driver, "h1", "Syncing");
    await eventually(
      driver,
      async () =>
        (await driver.findElements(By.xpath('//*[starts-with(normalize-space(), "Waiting for connection")]'))).length >
        0,
      "the sale is not shown as waiting",
    );
    await screenshot(driver, "06-sync-waiting");
    const offline = await server.requests();
    assert.equal(answered(offline, "open_shift").length, 0);
    assert.equal(answered(offline, "complete_sale").length, 0);

    // The server is back: the till's own timer sends the opening, then the sale, once.
    await server.control("clear", {});
    const synced = await eventually(
      driver,
      async () => {
        const state = await server.state();
        const sale = state.sales.find((entry) => entry.cashier === "CSH-0003");
        return sale ? state : null;
      },
      "the sale did not reach the server",
    );
    const shift = synced.shifts.find((entry) => entry.cashier === "CSH-0003");
    assert.equal(shift.opening_float, 500);
    assert.equal(shift.status, "Open");
    const sales = synced.sales.filter((entry) => entry.cashier === "CSH-0003");
    assert.equal(sales.length, 1);
    assert.equal(sales[0].shift, shift.name);
    assert.deepEqual(
      sales[0].lines.map((line) => [line.item_code, line.qty]),
      [
        ["RICE-5KG", 1],
        ["OIL-1L", 1],
      ],
    );
    assert.deepEqual(sales[0].payments, [{ mode_of_payment: "Cash", amount: 3000 }]);
    const requests = await server.requests();
    const openings = answered(requests, "open_shift");
    const saleCalls = answered(requests, "complete_sale");
    assert.equal(openings.length, 1);
    assert.equal(saleCalls.length, 1);
    assert.ok(openings[0].seq < saleCalls[0].seq, "the sale went before its shift's opening");

    await click(driver, "button", "Back to till");
    await eventually(
      driver,
      async () =>
        (await driver.findElements(By.xpath('//button[starts-with(normalize-space(), "Syncing (")]'))).length === 0,
      "the sync button stayed after everything synced",
    );
    await waitForText(driver, "span", "Online");

    // Closing the till with a cash count; the closing reaches the server.
    await click(driver, "button", "Close till");
    await waitForText(driver, "div", "Close the till");
    // The opening has synced by now, so the screen says nothing of it.
    await eventually(
      driver,
      async () =>
        (await driver.findElements(By.xpath('//*[starts-with(normalize-space(), "This shift hasn\'t synced")]')))
          .length === 0,
      "the close screen still says the opening hasn't synced",
    );
    await (await fieldLabelled(driver, "Counted cash in drawer")).sendKeys("3093.5");
    await (await fieldLabelled(driver, "Note (optional)")).sendKeys("End of day");
    await screenshot(driver, "07-close-till");
    // The card's own "Close till", not the header's.
    await driver.findElement(By.xpath('//*[@data-slot="card"]//button[normalize-space()="Close till"]')).click();
    await waitForText(driver, "div", "Open the till");
    // The header drops its "Close till" once the till knows no shift is open.
    await eventually(
      driver,
      async () => (await driver.findElements(byText("button", "Close till"))).length === 0,
      "the header still offers Close till",
    );

    const closed = await eventually(
      driver,
      async () => {
        const state = await server.state();
        const entry = state.shifts.find((candidate) => candidate.name === shift.name);
        return entry?.status === "Closed" ? entry : null;
      },
      "the closing did not reach the server",
    );
    assert.equal(closed.closing.counted_cash, 3093.5);
    assert.equal(closed.closing.closing_note, "End of day");
    assert.equal(answered(await server.requests(), "close_shift").length, 1);
    await screenshot(driver, "08-closed");
  }
});
