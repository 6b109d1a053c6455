// The counter's side roads in the real window: a sale is held while another
// is rung and sold, then resumed and sold; an open quotation is loaded and
// sold with its reference; an expense approved by a manager is recorded
// while the server drops it and reaches the server once it answers again;
// one line of a synced sale is returned with a manager's approval.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { By, Key, until } from "selenium-webdriver";
import { activationCodeFor } from "../fake-server/server.mjs";
import {
  activateTill,
  addCashier,
  click,
  enterText,
  eventually,
  screenshot as saveScreenshot,
  screenshotOnFailure,
  tillPeers,
  typeInto,
  typeText,
  WAIT_MS,
  waitForText,
} from "./harness.mjs";
import { scanBurst, scanCode } from "./scanner.mjs";
import { answered, CASHIER, SEARCH_FIELD, SEARCH_FIELD_PLACEHOLDER } from "./selling.mjs";

const SCREENSHOTS = process.env.QPOS_SCREENSHOTS ?? "/tmp/qpos-counter";
const MANAGER = { setupCode: "MGR1-23456", displayName: "Sana Malik", pin: "13579" };

const screenshot = (driver, name) => saveScreenshot(driver, SCREENSHOTS, name);

async function clickXPath(driver, xpath, what) {
  const element = await driver.wait(until.elementLocated(By.xpath(xpath)), WAIT_MS, `${what} did not show`);
  await driver.wait(until.elementIsEnabled(element), WAIT_MS, `${what} stayed disabled`);
  await element.click();
}

async function estimatedTotalIs(driver, text) {
  await eventually(
    driver,
    async () => (await driver.findElement(By.css('[data-testid="estimated-total"]')).getText()) === text,
    `the estimated total is not ${text}`,
  );
}

/** Pays the cart in cash with `tendered` and starts a new sale. */
async function sellInCash(driver, totalText, tendered) {
  await click(driver, "button", "Complete sale");
  await waitForText(driver, "div", "Checkout");
  await click(driver, "button", "Continue to payment");
  await waitForText(driver, "div", `Total due: ${totalText}`);
  const received = await driver.wait(until.elementLocated(By.css('input[placeholder="0.00"]')), WAIT_MS);
  await received.sendKeys(tendered);
  await click(driver, "button", "Confirm sale");
  // "Sale complete" when the server answered at once, "Sale recorded" when queued.
  await driver.wait(
    until.elementLocated(By.xpath('//div[normalize-space()="Sale complete" or normalize-space()="Sale recorded"]')),
    WAIT_MS,
    "the sale was not confirmed",
  );
  await click(driver, "button", "New sale");
  await waitForText(driver, "div", "No items yet.");
}

/** Approves with the manager's PIN on the approval panel. */
async function approveAsManager(driver) {
  await waitForText(driver, "div", "Manager approval needed");
  await typeInto(driver, `input[aria-label="PIN of ${MANAGER.displayName}"]`, [MANAGER.pin]);
  await click(driver, "button", "Approve");
}

describe("the counter's side roads", () => {
  const peers = tillPeers();

  it("holds and resumes, sells a quotation, records an expense offline and returns a line", async () => {
    const { driver } = await peers.startTill();
    await screenshotOnFailure(driver, SCREENSHOTS, "failure", async () => {
      await walkTheSideRoads(driver);
    });
  });

  async function walkTheSideRoads(driver) {
    const { server } = peers;
    // A fresh till with a manager set up first, then the cashier who works it.
    await activateTill(driver, activationCodeFor(`${server.url}/`));
    await addCashier(driver, MANAGER);
    await click(driver, "button", "Log out");
    await waitForText(driver, "div", "Who's working?");
    await addCashier(driver, CASHIER);
    await waitForText(driver, "button", "Log out");
    await waitForText(driver, "div", "Open the till");
    await click(driver, "button", "Open till");
    await driver.wait(until.elementLocated(By.css(SEARCH_FIELD)), WAIT_MS);
    // The opening reaches the server, so expenses later have a shift to go to.
    const shift = await eventually(
      driver,
      async () => (await server.state()).shifts.find((entry) => entry.cashier === "CSH-0003"),
      "the shift opening did not reach the server",
    );

    // Hold a cart of rice, ring and sell oil, then resume the rice and sell it.
    await typeText(driver, SEARCH_FIELD, "basmati");
    await waitForText(driver, "div", "Basmati Rice 5kg");
    await typeInto(driver, SEARCH_FIELD, [Key.ENTER]);
    await waitForText(driver, "div", "PKR 1850.00 × 1");
    await click(driver, "button", "Hold sale");
    await waitForText(driver, "div", "Hold this sale");
    await enterText(driver, "#held-sale-label", "Hamza");
    await waitForText(driver, "div", "No items yet.");
    await waitForText(driver, "button", "1 held sale");
    await screenshot(driver, "01-held");

    await enterText(driver, SEARCH_FIELD, "8964000000028");
    await waitForText(driver, "div", "PKR 620.00 × 1");
    await estimatedTotalIs(driver, "PKR 651.00");
    await sellInCash(driver, "PKR 651.00", "700");

    await click(driver, "button", "1 held sale");
    await waitForText(driver, "div", "Held sales");
    await waitForText(driver, "div", "Hamza");
    await click(driver, "button", "Resume");
    await waitForText(driver, "div", "PKR 1850.00 × 1");
    await estimatedTotalIs(driver, "PKR 1942.50");
    await eventually(
      driver,
      async () =>
        (await driver.findElements(By.xpath('//button[contains(normalize-space(), "held sale")]'))).length === 0,
      "the held sale is still offered after it was resumed",
    );
    await screenshot(driver, "02-resumed");
    await sellInCash(driver, "PKR 1942.50", "2000");

    // A quotation loaded into the cart and sold: the sale carries its reference.
    await click(driver, "button", "Quotations");
    await waitForText(driver, "h2", "Quotations");
    await waitForText(driver, "div", "Hamza Iqbal · 03111234567");
    await screenshot(driver, "03-quotations");
    await clickXPath(
      driver,
      '//*[@data-testid="quotation"][.//*[starts-with(normalize-space(), "SAL-QTN-0001")]]//button[normalize-space()="Load into cart"]',
      "SAL-QTN-0001's Load into cart",
    );
    await waitForText(driver, "div", "PKR 1850.00 × 2");
    await estimatedTotalIs(driver, "PKR 3885.00");
    await sellInCash(driver, "PKR 3885.00", "4000");

    const sold = await eventually(
      driver,
      async () => {
        const sales = (await server.state()).sales.filter((entry) => entry.cashier === "CSH-0003");
        return sales.length === 3 ? sales : null;
      },
      "the three sales did not reach the server",
    );
    assert.deepEqual(
      sold.map((sale) => sale.lines.map((line) => [line.item_code, line.qty])),
      [[["OIL-1L", 1]], [["RICE-5KG", 1]], [["RICE-5KG", 2]]],
    );
    assert.equal(sold[2].body.quotation, "SAL-QTN-0001");
    assert.equal(sold[0].body.quotation ?? null, null);
    assert.equal(sold[1].body.quotation ?? null, null);
    assert.equal(answered(await server.requests(), "complete_sale").length, 3);
    const quotations = await server.control("state");
    assert.equal(quotations.quotations.find((entry) => entry.name === "SAL-QTN-0001").status, "Ordered");

    // An expense while the server drops it; it is sent once the server answers.
    await server.control("drop", { method: "expenses.record_expense" });
    await click(driver, "button", "Record expense");
    await waitForText(driver, "div", "Record expense");
    await clickXPath(driver, '//*[@id="expense-category"]', "the category picker");
    await clickXPath(driver, '//*[@role="option"][normalize-space()="Supplies"]', "the Supplies option");
    // The picker's list closes and gives the page back its pointer before the next field.
    await eventually(
      driver,
      async () =>
        (await driver.findElements(By.css('[role="listbox"]'))).length === 0 &&
        (await driver.executeScript("return getComputedStyle(document.body).pointerEvents")) !== "none",
      "the category list stayed open",
    );
    await typeInto(driver, "#expense-description", ["Packing tape"]);
    // Enter in the amount field goes on to the approval, as the button does.
    await enterText(driver, "#expense-amount", "150");
    await approveAsManager(driver);
    await waitForText(driver, "div", "Expense recorded");
    await screenshot(driver, "04-expense-recorded");
    await click(driver, "button", "Back to till");
    await driver.wait(until.elementLocated(By.css(SEARCH_FIELD)), WAIT_MS);
    await eventually(
      driver,
      async () => (await server.requests()).some((entry) => entry.method.endsWith("record_expense")),
      "the till never tried to send the expense",
    );
    assert.equal((await server.state()).expenses.length, 0);

    await server.control("clear", {});
    const expenses = await eventually(
      driver,
      async () => {
        const state = await server.state();
        return state.expenses.length > 0 ? state.expenses : null;
      },
      "the expense did not reach the server after it came back",
    );
    assert.equal(expenses.length, 1);
    assert.equal(expenses[0].shift, shift.name);
    assert.equal(expenses[0].cashier, "CSH-0003");
    assert.equal(expenses[0].approved_by, "CSH-0004");
    assert.equal(expenses[0].category, "Supplies");
    assert.equal(expenses[0].amount, 150);

    // One line of the quotation's synced sale comes back, approved by the manager.
    const invoice = sold[2].sales_invoice;
    await click(driver, "button", "Returns & Corrections");
    await typeInto(driver, 'input[aria-label="Invoice number"]', [invoice]);
    await click(driver, "button", "Find sale");
    await waitForText(driver, "div", invoice);
    await typeInto(driver, 'input[aria-label="Return quantity of Basmati Rice 5kg"]', ["1"]);
    await click(driver, "button", "Process return");
    await approveAsManager(driver);
    await waitForText(driver, "div", "Refund method");
    await click(driver, "button", "Cash");
    await click(driver, "button", "Complete return");
    await waitForText(driver, "div", "Return complete");
    await waitForText(driver, "p", `Against ${invoice}`);
    await screenshot(driver, "05-return-complete");

    const returns = (await server.state()).returns;
    assert.equal(returns.length, 1);
    assert.equal(returns[0].return_against, invoice);
    assert.deepEqual(
      returns[0].lines.map((line) => [line.item_code, line.qty]),
      [["RICE-5KG", 1]],
    );
    assert.equal(returns[0].body.approved_by, "CSH-0004");

    // Back by Escape, then a scanner's burst: each code lands whole, in order,
    // also those typed while the one before is still looked up, and a code
    // refused on the way takes nothing of the next one with it.
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    const search = await driver.wait(until.elementLocated(By.css(SEARCH_FIELD)), WAIT_MS);
    await eventually(
      driver,
      async () => (await driver.switchTo().activeElement().getAttribute("placeholder")) === SEARCH_FIELD_PLACEHOLDER,
      "the search field did not take the focus",
    );
    const burst = ["8964000000028", "gift-wrap", "NOPE-1", "2*GIFT-WRAP", "8964000000011"];
    await scanBurst(burst);
    await estimatedTotalIs(driver, "PKR 2751.00");
    const lines = await driver.executeScript(
      `return [...document.querySelectorAll('[data-testid="cart-line"]')]
         .map((line) => line.dataset.itemCode + " " + line.querySelector(".text-xs").textContent);`,
    );
    assert.deepEqual(lines, ["OIL-1L PKR 620.00 × 1", "GIFT-WRAP PKR 50.00 × 3", "RICE-5KG PKR 1850.00 × 1"]);
    assert.equal(await search.getAttribute("value"), "");
    await screenshot(driver, "06-scanner-burst");

    // The sale by keyboard alone: Enter on from the summary, the amount and
    // Enter, Enter for the next sale, whose first scan lands in the cart.
    await click(driver, "button", "Complete sale");
    await waitForText(driver, "div", "Checkout");
    await driver.actions().sendKeys(Key.ENTER).perform();
    await waitForText(driver, "div", "Total due: PKR 2751.00");
    await enterText(driver, 'input[placeholder="0.00"]', "3000");
    await driver.wait(
      until.elementLocated(By.xpath('//div[normalize-space()="Sale complete" or normalize-space()="Sale recorded"]')),
      WAIT_MS,
      "the sale was not confirmed by Enter",
    );
    await driver.actions().sendKeys(Key.ENTER).perform();
    await waitForText(driver, "div", "No items yet.");
    await scanCode("8964000000011");
    await waitForText(driver, "div", "PKR 1850.00 × 1");
  }
});
