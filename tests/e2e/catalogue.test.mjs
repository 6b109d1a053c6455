// The catalogue in the real window: a till bootstraps a few hundred items from
// the test double; a search and Enter and a scanned barcode and Enter put
// items in the cart; the printer settings' test page reaches a loopback
// printer byte for byte.
import assert from "node:assert/strict";
import { before, describe, it } from "node:test";
import { By, Key, until } from "selenium-webdriver";
import { activationCodeFor } from "../fake-server/server.mjs";
import {
  activateTill,
  addCashier,
  click,
  replaceText,
  tillPeers,
  typeInto,
  typeText,
  WAIT_MS,
  waitForText,
} from "./harness.mjs";
import { scanCode } from "./scanner.mjs";
import { SEARCH_FIELD } from "./selling.mjs";

const GENERATED_ITEMS = 300;

// The printer's command set, as a receipt printer reads it.
const ESC = 0x1b;
const GS = 0x1d;
const INITIALISE = [ESC, 0x40];
const ALIGN_LEFT = [ESC, 0x61, 0];
const ALIGN_CENTRE = [ESC, 0x61, 1];
const BOLD_ON = [ESC, 0x45, 1];
const BOLD_OFF = [ESC, 0x45, 0];
const DOUBLE_SIZE = [GS, 0x21, 0x11];
const NORMAL_SIZE = [GS, 0x21, 0];
const FEED = [0x0a, 0x0a, 0x0a];
const CUT = [GS, 0x56, 0x42, 0];

const line = (text) => [...Buffer.from(`${text}\n`, "latin1")];
const columns = (left, right, width) => line(left + " ".repeat(width - left.length - right.length) + right);

/** The test page at `width` characters a line, every line short enough not to wrap. */
function expectedTestPage(width) {
  return Buffer.from([
    ...INITIALISE,
    ...ALIGN_CENTRE,
    ...BOLD_ON,
    ...DOUBLE_SIZE,
    ...line("Quorvanta POS"),
    ...NORMAL_SIZE,
    ...BOLD_OFF,
    ...ALIGN_CENTRE,
    ...line("Printer test"),
    ...ALIGN_LEFT,
    ...line("-".repeat(width)),
    ...ALIGN_LEFT,
    ...columns("Characters per line", String(width), width),
    ...ALIGN_LEFT,
    ...columns("Sample item name", "1,234.00", width),
    ...ALIGN_LEFT,
    ...line("-".repeat(width)),
    ...ALIGN_CENTRE,
    ...line("If this looks right, you're set up."),
    ...FEED,
    ...CUT,
  ]);
}

/** The generated item `n` as the test double serves it (see tests/fake-server/seed.mjs). */
const generated = (n) => ({
  code: `GEN-${String(n).padStart(5, "0")}`,
  name: `Generated Item ${n}`,
  barcode: `20000000${String(n).padStart(5, "0")}`,
  price: `PKR ${(100 + (n % 90)).toFixed(2)}`,
});

/** The input a label names (the screens tie labels to fields by id). */
async function fieldLabelled(driver, text) {
  const label = await waitForText(driver, "label", text);
  return driver.findElement(By.id(await label.getAttribute("for")));
}

function within(promise, message) {
  let timer;
  const expired = new Promise((_, failed) => {
    timer = setTimeout(() => failed(new Error(message)), WAIT_MS);
  });
  return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
}

// Read in one script: the cart may draw again between finding its lines and
// reading each one, which would leave a found element stale.
async function cartCodes(driver) {
  return driver.executeScript(() =>
    [...document.querySelectorAll('[data-testid="cart-line"]')].map((line) => line.getAttribute("data-item-code")),
  );
}

describe("a catalogue of a few hundred items", () => {
  const peers = tillPeers({ items: GENERATED_ITEMS, printer: true });
  let till;
  before(async () => {
    till = await peers.startTill();
  });

  it("is bootstrapped, searched and scanned into the cart, and the test page prints exactly", async () => {
    const { driver } = till;
    const { server, printer } = peers;
    await activateTill(driver, activationCodeFor(`${server.url}/`));
    await addCashier(driver, { setupCode: "CASH-12345", displayName: "Bilal Ahmed", pin: "24680" });
    await waitForText(driver, "div", "Open the till");
    await replaceText(await fieldLabelled(driver, "Opening cash float"), "500");
    await click(driver, "button", "Open till");
    await driver.wait(until.elementLocated(By.css(SEARCH_FIELD)), WAIT_MS);

    // The whole catalogue arrived: the first and the last generated item can be found.
    const first = generated(1);
    const last = generated(GENERATED_ITEMS);
    for (const item of [first, last]) {
      await typeText(driver, SEARCH_FIELD, item.name);
      await driver.wait(
        until.elementLocated(By.css(`[data-testid="catalog-tile"][data-item-code="${item.code}"]`)),
        WAIT_MS,
        `${item.code} has no tile`,
      );
      await replaceText(await driver.findElement(By.css(SEARCH_FIELD)), "");
    }

    // A search, then Enter: its hit goes into the cart.
    const searched = generated(250);
    await typeText(driver, SEARCH_FIELD, searched.name);
    await driver.wait(
      until.elementLocated(By.css(`[data-testid="catalog-tile"][data-item-code="${searched.code}"]`)),
      WAIT_MS,
    );
    await typeInto(driver, SEARCH_FIELD, [Key.ENTER]);
    await waitForText(driver, "div", `${searched.price} × 1`);

    // A scanner types the barcode and Enter; the field is cleared for the next scan.
    const scanned = generated(123);
    await scanCode(scanned.barcode);
    await waitForText(driver, "div", `${scanned.price} × 1`);
    assert.equal(await driver.findElement(By.css(SEARCH_FIELD)).getAttribute("value"), "");
    assert.deepEqual(await cartCodes(driver), [searched.code, scanned.code]);

    // "Refresh catalog" reads the answer in a worker of its own, which starts
    // from the till's own scheme and answers (no fall-back to the page).
    await driver.executeScript(`
      const Started = window.Worker;
      window.__workers = { started: 0, failed: 0 };
      window.Worker = class extends Started {
        constructor(...args) {
          super(...args);
          window.__workers.started += 1;
          this.addEventListener("error", () => { window.__workers.failed += 1; });
        }
      };
    `);
    await click(driver, "button", "Refresh catalog");
    await waitForText(driver, "div", "Catalog refreshed.");
    assert.deepEqual(await driver.executeScript("return window.__workers"), { started: 1, failed: 0 });
    await typeInto(driver, SEARCH_FIELD, [last.name]);
    await driver.wait(
      until.elementLocated(By.css(`[data-testid="catalog-tile"][data-item-code="${last.code}"]`)),
      WAIT_MS,
    );
    assert.deepEqual(await cartCodes(driver), [searched.code, scanned.code]);

    // The printer settings' test page with the form's values, at 48 characters a line.
    await click(driver, "button", "Printer");
    await waitForText(driver, "div", "Receipt printer");
    await replaceText(await fieldLabelled(driver, "Printer IP address"), "127.0.0.1");
    await replaceText(await fieldLabelled(driver, "Port"), String(printer.port));
    await click(driver, "button", "Print test page");
    const job = await within(printer.nextJob(), "no test page reached the printer");
    await waitForText(driver, "div", "Test page sent. Check the printer.");
    assert.deepEqual(job, expectedTestPage(48));
  });
});
