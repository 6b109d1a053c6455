// Steps of a cashier's day shared by the end-to-end tests that sell offline.
import { By, until } from "selenium-webdriver";
import { activationCodeFor } from "../fake-server/server.mjs";
import {
  activateTill,
  addCashier,
  click,
  enterText,
  fieldLabelled,
  replaceText,
  WAIT_MS,
  waitForText,
} from "./harness.mjs";

export const SEARCH_FIELD_PLACEHOLDER = "Scan, or type a code (e.g. 3*SKU010 for qty 3)...";
export const SEARCH_FIELD = `input[placeholder="${SEARCH_FIELD_PLACEHOLDER}"]`;
export const CASHIER = { setupCode: "CASH-12345", displayName: "Bilal Ahmed", pin: "24680", id: "CSH-0003" };
export const OFFLINE_NOTICE =
  "No connection right now - this sale will sync automatically once the till is back online.";

/** The requests the server answered (not dropped, not failed) for one method. */
export const answered = (requests, method) =>
  requests.filter((entry) => entry.method.endsWith(method) && entry.status === 200);

/** A fresh till activated on `server`, the cashier signed in, the catalogue loaded. */
export async function activateAndSignIn(driver, server) {
  await activateTill(driver, activationCodeFor(`${server.url}/`));
  await addCashier(driver, CASHIER);
  await waitForText(driver, "button", "Log out");
  await waitForText(driver, "div", "Open the till");
}

export async function openTill(driver, float) {
  await replaceText(await fieldLabelled(driver, "Opening cash float"), float);
  await click(driver, "button", "Open till");
  await waitForText(driver, "button", "Close till");
  await driver.wait(until.elementLocated(By.css(SEARCH_FIELD)), WAIT_MS);
}

/**
 * A network printer on the loopback listener's port. With `drawerOnEveryReceipt`
 * false the drawer opens only with a sale's own receipt, not with its copies.
 */
export async function usePrinter(driver, port, { drawerOnEveryReceipt = true } = {}) {
  await click(driver, "button", "Printer");
  await waitForText(driver, "div", "Receipt printer");
  await replaceText(await fieldLabelled(driver, "Printer IP address"), "127.0.0.1");
  await replaceText(await fieldLabelled(driver, "Port"), String(port));
  if (!drawerOnEveryReceipt) await click(driver, "label", "Open the cash drawer automatically after each sale");
  await click(driver, "button", "Save");
  await waitForText(driver, "div", "Printer settings saved.");
  await click(driver, "button", "Back to till");
}

/**
 * One item scanned by barcode and paid in cash while the server is down;
 * ends on an empty cart.
 */
export async function sellOffline(driver, { barcode, cartLine, received }) {
  await enterText(driver, SEARCH_FIELD, barcode);
  await waitForText(driver, "div", cartLine);
  await click(driver, "button", "Complete sale");
  await waitForText(driver, "div", "Checkout");
  await click(driver, "button", "Continue to payment");
  const field = await driver.wait(until.elementLocated(By.css('input[placeholder="0.00"]')), WAIT_MS);
  await field.sendKeys(received);
  await click(driver, "button", "Confirm sale");
  await waitForText(driver, "div", "Sale recorded");
  await waitForText(driver, "div", OFFLINE_NOTICE);
  await click(driver, "button", "New sale");
  await waitForText(driver, "div", "No items yet.");
}
