// A sale rung up in the real window while the receipt printer is switched
// off: the sale is stored and sent, the cashier is told the receipt didn't
// print and the cash drawer didn't open; once the printer is back, "Try
// printing again" prints the copy with the drawer pulse the failed print
// owed, and a further copy opens the drawer no more.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import {
  bridgeExchange,
  click,
  enterText,
  eventually,
  screenshot,
  screenshotOnFailure,
  selectFromTillDatabase,
  tillPeers,
  typeInto,
  waitForText,
} from "./harness.mjs";
import { startPrinterListener } from "./printer-listener.mjs";
import { activateAndSignIn, openTill, SEARCH_FIELD, usePrinter } from "./selling.mjs";

const SCREENSHOTS = process.env.QPOS_SCREENSHOTS ?? "/tmp/qpos-printer-faults";
const DRAWER_PULSE = Buffer.from([0x1b, 0x70, 0x00, 0x19, 0xfa]);
const DRAWER_SHUT = "The cash drawer didn't open either: it opens with the next receipt that prints.";

const endsWithPulse = (job) => job.subarray(-DRAWER_PULSE.length).equals(DRAWER_PULSE);

describe("the receipt printer switched off during a sale", () => {
  const peers = tillPeers({ printer: true });

  it("stores the sale, says what didn't happen, and opens the drawer once when the printer is back", async () => {
    const till = await peers.startTill();
    const { driver } = till;
    await screenshotOnFailure(driver, SCREENSHOTS, "failure", async () => {
      await activateAndSignIn(driver, peers.server);
      await openTill(driver, "500");
      const port = peers.printer.port;
      await usePrinter(driver, port, { drawerOnEveryReceipt: false });
      const [settings] = await bridgeExchange(till.configHome, [{ id: 1, cmd: "get_printer_settings", args: {} }]);
      assert.equal(settings?.ok?.openDrawerOnSale, false);
      await peers.printer.close();

      // A scanner: the code typed fast, then Enter.
      await enterText(driver, SEARCH_FIELD, "8964000000011");
      await waitForText(driver, "div", "PKR 1850.00 × 1");
      await click(driver, "button", "Complete sale");
      await click(driver, "button", "Continue to payment");
      await typeInto(driver, 'input[placeholder="0.00"]', ["2000"]);
      await click(driver, "button", "Confirm sale");
      await waitForText(driver, "div", "Sale complete");
      await waitForText(
        driver,
        "p",
        `Receipt didn't print: The printer at 127.0.0.1:${port} isn't answering. Check that it is switched on and connected, then try again.`,
      );
      await waitForText(driver, "p", DRAWER_SHUT);
      await screenshot(driver, SCREENSHOTS, "printer-off");
      const [sale] = await selectFromTillDatabase(till.configHome, "SELECT status FROM sales");
      assert.equal(sale?.status, "synced");

      peers.printer = await startPrinterListener({ port });
      const { printer } = peers;
      await click(driver, "button", "Try printing again");
      const copy = await printer.nextJob();
      assert.ok(copy.toString("latin1").includes("*** REPRINT ***"));
      assert.ok(endsWithPulse(copy), "the copy did not carry the drawer pulse the failed print owed");
      await waitForText(driver, "button", "Print another copy");
      await eventually(
        driver,
        async () => (await driver.getPageSource()).indexOf("Receipt didn't print") === -1,
        "the print failure is still shown",
      );

      await click(driver, "button", "Print another copy");
      assert.equal(endsWithPulse(await printer.nextJob()), false, "a second copy opened the drawer again");
    });
  });
});
