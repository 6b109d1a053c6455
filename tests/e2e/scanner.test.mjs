// A barcode scanner at the counter, in the real window: codes typed as real X
// key events a few milliseconds apart, then Enter, into whatever has the
// focus. On the screens that have the cart at hand the item goes into the
// cart; everywhere else the scan is refused with a notice; on every screen
// the focused field keeps what it held and the scan's Enter presses nothing.
// The server then holds no record with a scanned code as an amount.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { By, until } from "selenium-webdriver";
import { activationCodeFor } from "../fake-server/server.mjs";
import {
  activateTill,
  addCashier,
  click,
  enterText,
  eventually,
  fieldHolds,
  fieldLabelled,
  replaceText,
  screenshot as saveScreenshot,
  screenshotOnFailure,
  tillPeers,
  typeInto,
  WAIT_MS,
  waitForText,
} from "./harness.mjs";
import { scanCode, typeAtPace } from "./scanner.mjs";
import { CASHIER, SEARCH_FIELD } from "./selling.mjs";

const SCREENSHOTS = process.env.QPOS_SCREENSHOTS ?? "/tmp/qpos-scanner";
const MANAGER = { setupCode: "MGR1-23456", displayName: "Sana Malik", pin: "13579" };
/** Basmati Rice 5kg, PKR 1850 with 5% tax, 40 in stock. */
const RICE = "8964000000011";
const AMOUNT_RECEIVED = 'input[placeholder="0.00"]';

const screenshot = (driver, name) => saveScreenshot(driver, SCREENSHOTS, name);

/** Each refused scan carries a code of its own, so its notice is told from the last one's. */
let refusedCount = 0;
const nextRefusedCode = () => `89640000030${String(10 + refusedCount++)}`;
const refusedCodes = () => Array.from({ length: refusedCount }, (_, index) => `89640000030${String(10 + index)}`);

const riceLine = (qty) => `PKR 1850.00 × ${qty}`;

/** Screens that refuse a scan: the button that opens each, what it shows, and the way back. */
const refusingScreens = [
  { screen: "quotations", open: "Quotations", shows: ["h2", "Quotations"], back: "Close" },
  { screen: "returns", open: "Returns & Corrections", shows: ["button", "Back to till"], back: "Back to till" },
  { screen: "printer settings", open: "Printer", shows: ["div", "Receipt printer"], back: "Back to till" },
  { screen: "close till", open: "Close till", shows: ["div", "Close the till"], back: "Back to till" },
];

/** The element with the focus, and the text it holds when it is a field (else null). */
async function focused(driver) {
  const element = await driver.switchTo().activeElement();
  const field = ["input", "textarea"].includes(await element.getTagName());
  return { element, value: field ? await element.getAttribute("value") : null };
}

/** Scans `code` and checks the field that had the focus still holds what it held. */
async function scanKeepingField(driver, code, outcome) {
  const before = await focused(driver);
  await scanCode(code);
  await outcome();
  if (before.value === null) return;
  assert.equal(await before.element.getAttribute("value"), before.value, `the focused field changed after ${code}`);
}

/** A scan the screen refuses: the notice names it, and nothing else happens. */
async function scanRefused(driver, screen) {
  const code = nextRefusedCode();
  await scanKeepingField(driver, code, () =>
    eventually(
      driver,
      async () =>
        (await driver.findElements(By.xpath(`//*[@data-testid="scan-notice"][contains(., "${code}")]`))).length > 0,
      `the scan on ${screen} was not refused with a notice`,
    ),
  );
  const notice = await driver.findElement(By.css('[data-testid="scan-notice"]')).getText();
  assert.match(notice, /was not added: items can't be added on this screen/);
}

/** A scan (of rice unless said) that lands in the cart, which `shows` then reads. */
async function scanIntoCart(driver, screen, shows, code = RICE) {
  await scanKeepingField(driver, code, () => waitForText(driver, "*", shows));
  await screenshot(driver, screen);
}

describe("a scanner at the counter", () => {
  const peers = tillPeers();

  it("puts the item in the cart where the cart is at hand, refuses it elsewhere, and never types into a field", async () => {
    const { driver } = await peers.startTill();
    await screenshotOnFailure(driver, SCREENSHOTS, "failure", async () => {
      await scanEverywhere(driver);
    });
  });

  /** The sales of this test's cashier on the server (the seed has others). */
  const ownSales = async () => (await peers.server.state()).sales.filter((sale) => sale.cashier === CASHIER.id);

  async function scanEverywhere(driver) {
    const { server } = peers;
    await activateTill(driver, activationCodeFor(`${server.url}/`));
    await addCashier(driver, MANAGER);
    await click(driver, "button", "Log out");
    await addCashier(driver, CASHIER);

    // Open till: the float keeps its 0 and no shift opens.
    await waitForText(driver, "div", "Open the till");
    const float = await fieldLabelled(driver, "Opening cash float");
    await eventually(driver, async () => (await focused(driver)).value === "0", "the float field has no focus");
    await scanRefused(driver, "open till");
    await waitForText(driver, "button", "Open till");
    await replaceText(float, "100");
    await click(driver, "button", "Open till");
    const search = await driver.wait(until.elementLocated(By.css(SEARCH_FIELD)), WAIT_MS);

    // The till: from the search field, from a line's "% off" after its
    // Enter, and from the page itself after "Refresh catalog".
    await scanIntoCart(driver, "till", riceLine(1));
    assert.equal(await search.getAttribute("value"), "");
    const discount = await driver.findElement(By.css('input[aria-label="Discount on Basmati Rice 5kg"]'));
    await enterText(driver, 'input[aria-label="Discount on Basmati Rice 5kg"]', "5");
    await eventually(
      driver,
      async () =>
        (await driver.switchTo().activeElement().getAttribute("aria-label")) === "Discount on Basmati Rice 5kg",
      "the discount field lost the focus",
    );
    await scanIntoCart(driver, "line-discount", riceLine(2));
    assert.equal(await discount.getAttribute("value"), "5");
    // A fractional quantity typed without Enter keeps its 1.25.
    await scanIntoCart(driver, "loose-sugar", "PKR 160.00 × 1", "SUGAR-LOOSE");
    const sugar = await driver.findElement(By.css('input[aria-label="Quantity of Loose Sugar"]'));
    await replaceText(sugar, "1.25");
    await waitForText(driver, "*", "PKR 160.00 × 1.25");
    await scanIntoCart(driver, "fraction", riceLine(3));
    assert.equal(await sugar.getAttribute("value"), "1.25");
    await click(driver, "button", "Refresh catalog");
    await waitForText(driver, "div", "Catalog refreshed.");
    await scanIntoCart(driver, "after-refresh", riceLine(4));

    // Checkout: the summary takes the item; a discount's approval and its
    // percentage refuse it.
    await click(driver, "button", "Complete sale");
    await waitForText(driver, "div", "Checkout");
    await scanIntoCart(driver, "checkout-summary", "Basmati Rice 5kg × 5");
    await click(driver, "button", "Add whole-sale discount (manager)");
    await waitForText(driver, "div", "Manager approval needed");
    await scanRefused(driver, "manager approval");
    await typeInto(driver, `input[aria-label="PIN of ${MANAGER.displayName}"]`, [MANAGER.pin]);
    await click(driver, "button", "Approve");
    // What a person typed before the scan is typed with real keys as well:
    // WebDriver's keys are timed on another clock than the scanner's.
    const percentage = await fieldLabelled(driver, "Discount percentage");
    await typeAtPace("1");
    await fieldHolds(percentage, "1");
    await scanRefused(driver, "discount percentage");
    await click(driver, "button", "Cancel");

    // Payment: the amount received keeps what was typed, the total follows
    // the scan, and the scan's Enter confirms nothing.
    await click(driver, "button", "Continue to payment");
    const received = await driver.wait(until.elementLocated(By.css(AMOUNT_RECEIVED)), WAIT_MS);
    await typeAtPace("10");
    await fieldHolds(received, "10");
    // 6 × 1850 with 5% off, 1.25 × 160, and 5% tax.
    await scanIntoCart(driver, "payment", "Total due: PKR 11282.25");
    assert.deepEqual(await ownSales(), [], "a scan on the payment recorded a sale");
    await click(driver, "button", "Exact amount");
    await click(driver, "button", "Confirm sale");
    await driver.wait(
      until.elementLocated(By.xpath('//div[normalize-space()="Sale complete" or normalize-space()="Sale recorded"]')),
      WAIT_MS,
      "the sale was not confirmed",
    );

    // The sale result: a scan starts the next sale with its item.
    await scanIntoCart(driver, "sale-result", riceLine(1));

    // The hold dialog, the held sales, quotations, an expense, returns, the
    // printer and the close of the till refuse it.
    await click(driver, "button", "Hold sale");
    await waitForText(driver, "div", "Hold this sale");
    await scanRefused(driver, "hold dialog");
    assert.equal(await driver.findElement(By.css("#held-sale-label")).getAttribute("value"), "");
    await enterText(driver, "#held-sale-label", "Amna");
    await waitForText(driver, "div", "No items yet.");
    await click(driver, "button", "1 held sale");
    await waitForText(driver, "div", "Held sales");
    await scanRefused(driver, "held sales");
    await click(driver, "button", "Back to cart");

    await click(driver, "button", "Record expense");
    await waitForText(driver, "div", "Record expense");
    const expenseAmount = await driver.findElement(By.css("#expense-amount"));
    await expenseAmount.click();
    await typeAtPace("15");
    await fieldHolds(expenseAmount, "15");
    await scanRefused(driver, "expense");
    await click(driver, "button", "Back to till");

    for (const { screen, open, shows, back } of refusingScreens) {
      await click(driver, "button", open);
      await waitForText(driver, ...shows);
      await scanRefused(driver, screen);
      await click(driver, "button", back);
      await driver.wait(until.elementLocated(By.css(SEARCH_FIELD)), WAIT_MS, `${screen} did not close`);
    }
    await waitForText(driver, "div", "No items yet.");
    await screenshot(driver, "end");

    // What reached the server: the one sale, paid what it cost; the shift
    // opened with its float and not closed; no scanned code as an amount.
    const sales = await eventually(
      driver,
      async () => {
        const own = await ownSales();
        return own.length === 1 ? own : null;
      },
      "the sale did not reach the server",
    );
    assert.deepEqual(
      sales[0].lines.map((line) => [line.item_code, line.qty]),
      [
        ["RICE-5KG", 6],
        ["SUGAR-LOOSE", 1.25],
      ],
    );
    assert.deepEqual(
      (await server.state()).shifts
        .filter((shift) => shift.cashier === CASHIER.id)
        .map((shift) => [shift.opening_float, shift.status]),
      [[100, "Open"]],
    );
    const sent = JSON.stringify((await server.requests()).map((entry) => entry.body ?? null));
    for (const code of [RICE, ...refusedCodes()]) {
      assert.ok(!sent.includes(code.slice(0, 10)), `the server received ${code} in a request`);
    }
    assert.doesNotMatch(sent, /"(counted_cash|opening_float|amount|additional_discount_percentage)":\s*8964/);
  }
});
