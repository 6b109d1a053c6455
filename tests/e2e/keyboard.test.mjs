// A sale by keyboard and scanner alone in the window's own 800x600: sign-in,
// opening the till, three scans, Tab to every cart line and "Complete sale",
// payment and "New sale", without the mouse. And a double click on "New
// sale" with real X pointer events: its second click, landing on the till
// that replaced the result, adds nothing.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { By, Key, until } from "selenium-webdriver";
import {
  click,
  eventually,
  screenshot,
  screenshotOnFailure,
  setWindowSize,
  tillPeers,
  WAIT_MS,
  waitForText,
} from "./harness.mjs";
import { doubleClickAt, focusWindowOf, pressKey, scanCode, scannerKeys, typeAtPace } from "./scanner.mjs";
import { activateAndSignIn, answered, CASHIER, SEARCH_FIELD } from "./selling.mjs";

const SCREENSHOTS = process.env.QPOS_SCREENSHOTS ?? "/tmp/qpos-keyboard";
const ITEMS = [
  { code: "RICE-5KG", barcode: "8964000000011" },
  { code: "OIL-1L", barcode: "8964000000028" },
  { code: "CHARGER-USB", barcode: "4006381333931" },
];

/** Presses `keys` into whatever has the focus, as a keyboard does. */
async function press(driver, ...keys) {
  await driver
    .actions()
    .sendKeys(...keys)
    .perform();
}

/** What has the focus: its tag, its text or label, and the cart line it sits in. */
function focused(driver) {
  return driver.executeScript(
    `const element = document.activeElement;
     const line = element?.closest('[data-testid="cart-line"]');
     return {
       tag: element?.tagName.toLowerCase() ?? null,
       name: element?.getAttribute("aria-label") ?? element?.placeholder ?? element?.textContent.trim() ?? "",
       line: line?.dataset.itemCode ?? null,
     };`,
  );
}

/**
 * Presses Tab (or Shift+Tab) until the control named `name` has the focus (a bounded
 * number of times); says whether it got there, the cart lines passed on the
 * way in order, and whether the search field was passed.
 */
async function tabUntil(driver, name, { shift = false } = {}) {
  const lines = [];
  let search = false;
  for (let step = 0; step < 80 && (await focused(driver)).name !== name; step += 1) {
    const keys = driver.actions();
    await (shift ? keys.keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT) : keys.sendKeys(Key.TAB)).perform();
    const now = await focused(driver);
    if (now.line !== null && !lines.includes(now.line)) lines.push(now.line);
    search ||= now.name === "Search";
  }
  return { reached: (await focused(driver)).name === name, lines, search };
}

async function waitForFocus(driver, what, matches) {
  await eventually(driver, async () => matches(await focused(driver)), `${what} did not take the focus`);
}

/** The item codes of the cart's lines, in order. */
function cartCodes(driver) {
  return driver.executeScript(
    `return [...document.querySelectorAll('[data-testid="cart-line"]')].map((line) => line.dataset.itemCode);`,
  );
}

async function cartHolds(driver, codes) {
  await eventually(
    driver,
    async () => JSON.stringify(await cartCodes(driver)) === JSON.stringify(codes),
    `the cart did not come to hold ${codes.join(", ")}`,
  );
}

describe("the keyboard and the pointer in the real window", () => {
  const peers = tillPeers();
  let till;

  it("sells three items from sign-in to New sale by keyboard and scanner alone", async () => {
    till = await peers.startTill();
    const { driver } = till;
    await screenshotOnFailure(driver, SCREENSHOTS, "failure", async () => {
      await setWindowSize(driver, 800, 600);
      // Setting up the till is not the cashier's sale: then signed out.
      await activateAndSignIn(driver, peers.server);
      await click(driver, "button", "Log out");
      await waitForText(driver, "div", "Who's working?");
      // The scanner's keys reach the window that holds the X input focus.
      await focusWindowOf(till.tillPid);

      // Sign-in: the first name has the focus; the PIN field next.
      await waitForFocus(driver, "the cashier's name", ({ name }) => name === CASHIER.displayName);
      await press(driver, Key.ENTER);
      await waitForText(driver, "div", "Enter your PIN.");
      await waitForFocus(driver, "the PIN field", ({ tag }) => tag === "input");
      // Digits at a person's pace: a run as fast as a scanner's would be
      // taken for a scan. The whole PIN signs in by itself: an Enter after
      // it would open the till with the float it shows.
      await typeAtPace(CASHIER.pin);

      // The float: Tab to its field, type it, Enter opens the till.
      await waitForText(driver, "div", "Open the till");
      for (let step = 0; step < 20 && (await focused(driver)).tag !== "input"; step += 1) await press(driver, Key.TAB);
      await press(driver, Key.END, Key.BACK_SPACE);
      await typeAtPace("500");
      await press(driver, Key.ENTER);
      await driver.wait(until.elementLocated(By.css(SEARCH_FIELD)), WAIT_MS, "Enter did not open the till");
      await waitForFocus(driver, "the search field", ({ name }) => name === "Search");

      // A person's quick rollover (two keys 8 ms apart, as close as a
      // scanner's) is typed into the field in order, and a scan right after
      // it goes to the cart and leaves the field as it was; then both undone.
      await typeAtPace("ri", { gapMs: 8 });
      await scanCode(ITEMS[0].barcode);
      await cartHolds(driver, [ITEMS[0].code]);
      const search = await driver.findElement(By.css(SEARCH_FIELD));
      await eventually(
        driver,
        async () => (await search.getAttribute("value")) === "ri",
        "the quick keys were not typed in order before the scan",
      );
      await pressKey("F9");
      await cartHolds(driver, []);
      // A fast run cut short by Backspace: the keys held back are typed
      // before the Backspace takes the last of them.
      await scannerKeys("c", "e", "BackSpace");
      await eventually(
        driver,
        async () => (await search.getAttribute("value")) === "ric",
        "the Backspace did not come after the keys before it",
      );
      await press(driver, Key.END, Key.BACK_SPACE, Key.BACK_SPACE, Key.BACK_SPACE);
      await eventually(driver, async () => (await search.getAttribute("value")) === "", "the field was not emptied");

      // Three scans, each into the cart.
      for (const [index, item] of ITEMS.entries()) {
        await scanCode(item.barcode);
        await cartHolds(
          driver,
          ITEMS.slice(0, index + 1).map(({ code }) => code),
        );
      }

      // Tab reaches every line and "Complete sale" without coming back to
      // the search field; Shift+Tab goes back the same way, and Tab again.
      const codes = ITEMS.map(({ code }) => code);
      const forward = await tabUntil(driver, "Complete sale");
      assert.deepEqual(forward, { reached: true, lines: codes, search: false }, "Tab to Complete sale");
      const back = await tabUntil(driver, "Search", { shift: true });
      assert.deepEqual(
        back,
        { reached: true, lines: [...codes].reverse(), search: true },
        "Shift+Tab to the search field",
      );
      assert.deepEqual(await tabUntil(driver, "Complete sale"), forward, "Tab to Complete sale again");
      await screenshot(driver, SCREENSHOTS, "complete-sale-focused").catch(() => {});
      await press(driver, Key.ENTER);

      // Checkout: Enter goes on to the payment; the amount typed at a person's pace, Enter confirms.
      await waitForText(driver, "div", "Checkout");
      await waitForFocus(driver, "Continue to payment", ({ name }) => name === "Continue to payment");
      await press(driver, Key.ENTER);
      await waitForText(driver, "div", "Total due: PKR 3853.50");
      await waitForFocus(driver, "Amount received", ({ name }) => name === "0.00");
      await typeAtPace("4000");
      await press(driver, Key.ENTER);
      await driver.wait(
        until.elementLocated(By.xpath('//div[normalize-space()="Sale complete" or normalize-space()="Sale recorded"]')),
        WAIT_MS,
        "Enter did not confirm the sale",
      );
      await waitForFocus(driver, "New sale", ({ name }) => name === "New sale");
      await press(driver, Key.ENTER);
      await waitForText(driver, "div", "No items yet.");
      await waitForFocus(driver, "the search field", ({ name }) => name === "Search");

      await eventually(
        driver,
        async () => answered(await peers.server.requests(), "complete_sale").length === 1,
        "the sale did not reach the server",
      );
      const [sale] = answered(await peers.server.requests(), "complete_sale");
      assert.deepEqual(
        sale.body.items.map((line) => [line.item_code, line.qty]),
        ITEMS.map(({ code }) => [code, 1]),
      );
      assert.equal(sale.body.payments[0].amount, 4000);
    });
  });

  it("a double click on New sale lands nothing on the till that replaced it, at every size", async () => {
    const { driver } = till;
    await screenshotOnFailure(driver, SCREENSHOTS, "double-click-failure", async () => {
      // What lay under "New sale" on the till that replaced it, at each size.
      const underNewSale = [];
      for (const [width, height] of [
        [800, 600],
        [1024, 768],
        [1366, 768],
      ]) {
        await setWindowSize(driver, width, height);
        await scanCode(ITEMS[0].barcode);
        await cartHolds(driver, [ITEMS[0].code]);
        await click(driver, "button", "Complete sale");
        await click(driver, "button", "Continue to payment");
        await click(driver, "button", "Exact amount");
        await click(driver, "button", "Confirm sale");
        // The receipt's outcome first (no printer is set up): its message moves "New sale" down.
        await waitForText(driver, "button", "Try printing again");
        const newSale = await waitForText(driver, "button", "New sale");
        const { x, y, width: w, height: h } = await newSale.getRect();
        const spot = [Math.round(x + w / 2), Math.round(y + h / 2)];

        await doubleClickAt(till.tillPid, ...spot);
        await driver.wait(
          until.elementLocated(By.css(SEARCH_FIELD)),
          WAIT_MS,
          "New sale did not lead back to the till",
        );
        // Where the second click landed is a tile of the new till.
        const under = await driver.executeScript(
          `return document.elementFromPoint(arguments[0], arguments[1])?.closest('[data-testid="catalog-tile"]')?.dataset.itemCode ?? null;`,
          ...spot,
        );
        underNewSale.push(under);
        // A scan after the double click: events come in order, so once its
        // line shows, a ghost click would have added its tile first.
        await scanCode(ITEMS[1].barcode);
        await eventually(
          driver,
          async () => (await cartCodes(driver)).includes(ITEMS[1].code),
          `the scan after the double click at ${width}x${height} did not land`,
        );
        assert.deepEqual(await cartCodes(driver), [ITEMS[1].code], `a ghost click at ${width}x${height}`);
        // F9 takes the scan back: the next round starts empty.
        await press(driver, Key.F9);
        await waitForText(driver, "div", "No items yet.");
      }
      // A click falls between tiles now and then; a check where none lay under it anywhere would show nothing.
      assert.ok(
        underNewSale.some((code) => code !== null),
        `no tile lay under New sale at any size: ${underNewSale}`,
      );
    });
  });
});
