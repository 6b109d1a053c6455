// A cashier's first day at the sizes shop PCs have: at 800x600 and 1024x768
// every screen's title and primary button can be reached (by scrolling the
// content area where a screen is taller than the window) and clicked; the
// till shows its search field, the cart's total and "Complete sale" at once
// whatever the toolbar holds; and a scan typed straight after a sale, a
// child screen (left by its button or by Escape) or a theme chosen from the
// header lands in the cart. Enter works the PIN and float forms.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { By, Key, until } from "selenium-webdriver";
import { activationCodeFor } from "../fake-server/server.mjs";
import {
  byText,
  click,
  enterText,
  eventually,
  replaceText,
  screenshot,
  screenshotOnFailure,
  setWindowSize,
  tillPeers,
  typeInto,
  WAIT_MS,
  waitForText,
} from "./harness.mjs";
import { scanCode } from "./scanner.mjs";
import { SEARCH_FIELD } from "./selling.mjs";

const SCREENSHOTS = process.env.QPOS_SCREENSHOTS ?? "/tmp/qpos-window-sizes";
const SIZES = [
  [800, 600],
  [1024, 768],
  [1366, 768],
];
const MANAGER = { setupCode: "MGR1-23456", displayName: "Sana Malik", pin: "13579" };
const RICE = { barcode: "8964000000011", line: (qty) => `PKR 1850.00 × ${qty}` };

/**
 * Brings `element` into view the way a cashier could (only containers that
 * scroll for the user may move) and says whether it is then wholly inside
 * the window and on top at its centre, so a click lands on it.
 */
function reachability(driver, element) {
  return driver.executeScript(
    `const element = arguments[0];
     element.scrollIntoView({ block: "center", inline: "nearest" });
     const blocked = [];
     for (let box = element.parentElement; box; box = box.parentElement) {
       const style = getComputedStyle(box);
       const canScroll = (overflow) => overflow === "auto" || overflow === "scroll";
       if (box.scrollTop !== 0 && !canScroll(style.overflowY) && box !== document.scrollingElement) blocked.push(box.tagName);
       if (box.scrollLeft !== 0 && !canScroll(style.overflowX) && box !== document.scrollingElement) blocked.push(box.tagName);
     }
     const rect = element.getBoundingClientRect();
     const inside = rect.top >= 0 && rect.left >= 0 && rect.bottom <= innerHeight && rect.right <= innerWidth;
     // A disabled button takes no pointer; for this look it counts as one that does.
     const pointer = element.style.pointerEvents;
     element.style.pointerEvents = "auto";
     const hit = document.elementFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2);
     element.style.pointerEvents = pointer;
     return { inside, onTop: hit !== null && element.contains(hit), blocked,
              rect: [rect.left, rect.top, rect.right, rect.bottom].map(Math.round) };`,
    element,
  );
}

/** At every size, each of `targets` ([tag, text]) can be reached and clicked. */
async function reachableAtEverySize(driver, screen, targets) {
  for (const [width, height] of SIZES) {
    await setWindowSize(driver, width, height);
    for (const [tag, text] of targets) {
      const element = await driver.wait(until.elementLocated(byText(tag, text)), WAIT_MS, `"${text}" did not show`);
      const found = await reachability(driver, element);
      if (!found.inside || !found.onTop || found.blocked.length > 0) {
        await screenshot(driver, SCREENSHOTS, `${screen}-${width}x${height}`).catch(() => {});
      }
      assert.deepEqual(
        { inside: found.inside, onTop: found.onTop, blocked: found.blocked },
        { inside: true, onTop: true, blocked: [] },
        `${screen} at ${width}x${height}: "${text}" at ${found.rect}`,
      );
    }
  }
}

/** Types as a scanner does, into whatever has the focus, without a click first. */
async function scan(driver, code) {
  await scanCode(code);
}

/** Clicks the entry named `name` of an open list or menu (`role` "option" or "menuitem"). */
async function chooseEntry(driver, role, name) {
  const entry = `//*[@role="${role}"][normalize-space()=${JSON.stringify(name)}]`;
  await driver.wait(until.elementLocated(By.xpath(entry)), WAIT_MS, `"${name}" did not show`).click();
}

async function scanLandsInCart(driver, after, qty) {
  await scan(driver, RICE.barcode);
  await driver.wait(
    until.elementLocated(byText("div", RICE.line(qty))),
    WAIT_MS,
    `the scan after ${after} did not land in the cart`,
  );
}

describe("every screen at the window's own size", () => {
  const peers = tillPeers();

  it("reaches every primary button, keeps the cart in view, and never loses a scan", async () => {
    const { driver } = await peers.startTill();
    await screenshotOnFailure(driver, SCREENSHOTS, "failure", async () => {
      await walk(driver);
    });
  });

  async function walk(driver) {
    const { server } = peers;
    // Access: activation, the list, a setup code, a new PIN, sign-in.
    await waitForText(driver, "div", "Activate this till");
    await reachableAtEverySize(driver, "activation", [["button", "Activate"]]);
    await typeInto(driver, "#activation-code", [activationCodeFor(`${server.url}/`)]);
    await typeInto(driver, "#till-label", ["Till 1"]);
    await click(driver, "button", "Activate");
    await waitForText(driver, "div", "Who's working?");
    await reachableAtEverySize(driver, "who's working", [["button", "+ Add cashier"]]);
    await click(driver, "button", "+ Add cashier");
    await reachableAtEverySize(driver, "setup code", [
      ["div", "Add cashier"],
      ["button", "Continue"],
    ]);
    await typeInto(driver, "#setup-code", [MANAGER.setupCode, Key.ENTER]);
    await reachableAtEverySize(driver, "set a PIN", [
      ["div", `Set a PIN for ${MANAGER.displayName}`],
      ["button", "Save PIN"],
    ]);
    // Enter moves on to the confirmation, and there saves the PIN.
    await typeInto(driver, "#new-pin", [MANAGER.pin, Key.ENTER]);
    await typeInto(driver, "#confirm-pin", [MANAGER.pin, Key.ENTER]);
    await waitForText(driver, "button", "Log out");
    await click(driver, "button", "Log out");
    await click(driver, "button", MANAGER.displayName);
    await reachableAtEverySize(driver, "PIN entry", [
      ["div", MANAGER.displayName],
      ["button", "Sign in"],
    ]);
    await typeInto(driver, 'input[aria-label="PIN"]', [MANAGER.pin]);

    // The opening waits on the server, so the toolbar shows "Syncing (1)".
    await server.control("drop", { method: "shift.open_shift" });
    await waitForText(driver, "div", "Open the till");
    await reachableAtEverySize(driver, "open the till", [
      ["div", "Open the till"],
      ["button", "Open till"],
    ]);
    const float = await driver.findElement(
      By.xpath('//input[@id=//label[normalize-space()="Opening cash float"]/@for]'),
    );
    await replaceText(float, "500");
    await float.sendKeys(Key.ENTER);
    await driver.wait(until.elementLocated(By.css(SEARCH_FIELD)), WAIT_MS, "Enter did not open the till");

    // The first scan of the day, then a held sale: its dialog, and back.
    await scanLandsInCart(driver, "opening the till", 1);
    await click(driver, "button", "Hold sale");
    await reachableAtEverySize(driver, "hold", [
      ["div", "Hold this sale"],
      ["button", "Hold sale"],
    ]);
    await enterText(driver, "#held-sale-label", "Hamza");
    await waitForText(driver, "div", "No items yet.");
    await scanLandsInCart(driver, "holding a sale", 1);

    // The till with a full toolbar: search, every button of the toolbar,
    // total and "Complete sale" in view at once, with the catalogue
    // scrolled to its end, and the cart beside the catalogue.
    await waitForText(driver, "button", "1 held sale");
    await waitForText(driver, "button", "Syncing (1)");
    for (const [width, height] of SIZES) {
      await setWindowSize(driver, width, height);
      const till = await driver.executeScript(
        `const inside = (element) => {
           const rect = element.getBoundingClientRect();
           return rect.top >= 0 && rect.left >= 0 && rect.bottom <= innerHeight && rect.right <= innerWidth;
         };
         const onTop = (element) => {
           const rect = element.getBoundingClientRect();
           const hit = document.elementFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2);
           return hit !== null && element.contains(hit);
         };
         const find = (xpath) => document.evaluate(xpath, document, null, 9, null).singleNodeValue;
         const grid = document.querySelector('[data-testid="catalog-tile"]').parentElement;
         grid.scrollTop = grid.scrollHeight;
         const toolbar = find('//button[normalize-space()="Refresh catalog"]').parentElement;
         const search = document.querySelector(arguments[0]).getBoundingClientRect();
         const cart = find('//div[@data-slot="card"][.//*[starts-with(normalize-space(), "Cart ·")]]').getBoundingClientRect();
         const result = {
           search: inside(document.querySelector(arguments[0])),
           total: inside(document.querySelector('[data-testid="estimated-total"]')),
           completeSale: inside(find('//button[normalize-space()="Complete sale"]')),
           toolbar: [...toolbar.querySelectorAll("button")]
             .filter((button) => !inside(button) || !onTop(button))
             .map((button) => button.textContent),
           toolbarFull: find('//button[normalize-space()="1 held sale"]') !== null &&
                        find('//button[normalize-space()="Syncing (1)"]') !== null,
           sideways: toolbar.scrollWidth > toolbar.clientWidth,
           cartBeside: cart.left >= search.right && cart.top < search.bottom,
           catalogueScrolled: grid.scrollTop > 0,
           scrolled: document.querySelector('[data-testid="content-area"]').scrollTop +
                     document.querySelector('[data-testid="till-layout"]').scrollTop,
         };
         grid.scrollTop = 0;
         return result;`,
        SEARCH_FIELD,
      );
      await screenshot(driver, SCREENSHOTS, `till-${width}x${height}`).catch(() => {});
      assert.deepEqual(
        till,
        {
          search: true,
          total: true,
          completeSale: true,
          toolbar: [],
          toolbarFull: true,
          sideways: false,
          cartBeside: true,
          catalogueScrolled: true,
          scrolled: 0,
        },
        `the till at ${width}x${height}`,
      );
    }
    await setWindowSize(driver, 800, 600);

    // Checkout: back to the cart once, then a sale and "New sale".
    await click(driver, "button", "Complete sale");
    await reachableAtEverySize(driver, "checkout", [
      ["div", "Checkout"],
      ["button", "Continue to payment"],
      ["button", "Back to cart"],
    ]);
    await click(driver, "button", "Back to cart");
    await scanLandsInCart(driver, "Back to cart", 2);
    // A summary longer than the window, scrolled down to its button: the
    // payment starts at its top, its title and total due in view.
    await setWindowSize(driver, 800, 600);
    await click(driver, "button", "Complete sale");
    await click(driver, "button", "Add customer (optional)");
    const summaryScrolled = await driver.executeScript(
      `const area = document.querySelector('[data-testid="content-area"]');
       area.scrollTop = area.scrollHeight;
       return area.scrollTop;`,
    );
    assert.ok(summaryScrolled > 0, "the summary fitted the window: nothing to scroll");
    await click(driver, "button", "Continue to payment");
    await waitForText(driver, "div", "Payment");
    const payment = await driver.executeScript(
      `const find = (xpath) => document.evaluate(xpath, document, null, 9, null).singleNodeValue;
       const inside = (element) => {
         const rect = element.getBoundingClientRect();
         return rect.top >= 0 && rect.bottom <= innerHeight;
       };
       return {
         title: inside(find('//div[normalize-space()="Payment"]')),
         totalDue: inside(find('//div[starts-with(normalize-space(), "Total due:")]')),
         cash: inside(find('//button[normalize-space()="Cash"]')),
         scrolled: document.querySelector('[data-testid="content-area"]').scrollTop,
       };`,
    );
    assert.deepEqual(payment, { title: true, totalDue: true, cash: true, scrolled: 0 }, "the payment at 800x600");
    await reachableAtEverySize(driver, "payment", [
      ["div", "Payment"],
      ["div", "Total due: PKR 3885.00"],
      ["button", "Exact amount"],
      ["button", "Confirm sale"],
    ]);
    await click(driver, "button", "Exact amount");
    await click(driver, "button", "Confirm sale");
    await driver.wait(
      until.elementLocated(By.xpath('//div[normalize-space()="Sale complete" or normalize-space()="Sale recorded"]')),
      WAIT_MS,
      "the sale was not confirmed",
    );
    await reachableAtEverySize(driver, "sale result", [["button", "New sale"]]);
    await click(driver, "button", "New sale");
    await waitForText(driver, "div", "No items yet.");
    await scanLandsInCart(driver, "New sale", 1);

    // Quotations: every card shows its whole content.
    await click(driver, "button", "Quotations");
    await waitForText(driver, "h2", "Quotations");
    await driver.wait(until.elementLocated(By.css('[data-testid="quotation"]')), WAIT_MS, "no quotation showed");
    for (const [width, height] of SIZES) {
      await setWindowSize(driver, width, height);
      const cut = await driver.executeScript(
        `return [...document.querySelectorAll('[data-testid="quotation"]')]
           .filter((card) => card.scrollHeight > card.clientHeight + 1)
           .map((card) => card.textContent.slice(0, 40));`,
      );
      assert.deepEqual(cut, [], `quotation cards cut at ${width}x${height}`);
    }
    await reachableAtEverySize(driver, "quotations", [
      ["button", "Close"],
      ["button", "Load into cart"],
    ]);
    await click(driver, "button", "Close");
    await scanLandsInCart(driver, "closing quotations", 2);

    // An expense, approved by the manager's PIN and Enter.
    await click(driver, "button", "Record expense");
    await reachableAtEverySize(driver, "expense", [
      ["div", "Record expense"],
      ["button", "Continue to manager approval"],
      ["button", "Back to till"],
    ]);
    await driver.findElement(By.id("expense-category")).click();
    await chooseEntry(driver, "option", "Supplies");
    // The picker's list closes and gives the page back its pointer before the next field.
    await eventually(
      driver,
      async () =>
        (await driver.findElements(By.css('[role="listbox"]'))).length === 0 &&
        (await driver.executeScript("return getComputedStyle(document.body).pointerEvents")) !== "none",
      "the category list stayed open",
    );
    await typeInto(driver, "#expense-description", ["Packing tape"]);
    await enterText(driver, "#expense-amount", "150");
    await waitForText(driver, "div", "Manager approval needed");
    await reachableAtEverySize(driver, "approval", [
      ["div", "Manager approval needed"],
      ["button", "Approve"],
      ["button", "Cancel"],
    ]);
    await enterText(driver, `input[aria-label="PIN of ${MANAGER.displayName}"]`, MANAGER.pin);
    await waitForText(driver, "div", "Expense recorded");
    await reachableAtEverySize(driver, "expense recorded", [["button", "Back to till"]]);
    await click(driver, "button", "Back to till");
    await scanLandsInCart(driver, "an expense", 3);

    // The printer settings and returns screens, left straight away.
    await click(driver, "button", "Printer");
    await click(driver, "button", "Back to till");
    await scanLandsInCart(driver, "printer settings", 4);
    await click(driver, "button", "Returns & Corrections");
    await click(driver, "button", "Back to till");
    await scanLandsInCart(driver, "returns", 5);

    // Escape leaves a screen as its "Back to till" does; a theme chosen from
    // the header's menu gives the focus back to the search field.
    await click(driver, "button", "Printer");
    await waitForText(driver, "div", "Receipt printer");
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await scanLandsInCart(driver, "Escape", 6);
    // The scan comes straight after the click, as a scanner's would.
    await driver.findElement(By.css('button[data-slot="dropdown-menu-trigger"]')).click();
    await chooseEntry(driver, "menuitem", "Rusty");
    await scanLandsInCart(driver, "choosing a theme", 7);
    assert.equal(await driver.executeScript("return document.documentElement.dataset.theme"), "rusty");
  }
});
