// Three sales rung up in the real window while the server can't be reached:
// each prints its receipt on a loopback printer; once the server is back the
// outbox sends the opening and the three sales once each, in the order they
// were made, and each sale's invoice number lands in its stored receipt
// snapshot (read from catalog.db by a second till process); the till closes.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { By } from "selenium-webdriver";
import {
  byText,
  click,
  eventually,
  fieldLabelled,
  screenshotOnFailure,
  selectFromTillDatabase,
  tillPeers,
  waitForText,
  within,
} from "./harness.mjs";
import { activateAndSignIn, answered, CASHIER, openTill, sellOffline, usePrinter } from "./selling.mjs";

const SCREENSHOTS = process.env.QPOS_SCREENSHOTS ?? "/tmp/qpos-offline-sales";

const SALES = [
  {
    barcode: "8964000000011",
    cartLine: "PKR 1850.00 × 1",
    received: "2000",
    itemCode: "RICE-5KG",
    name: "Basmati Rice 5kg",
  },
  { barcode: "8964000000028", cartLine: "PKR 620.00 × 1", received: "700", itemCode: "OIL-1L", name: "Cooking Oil 1L" },
  {
    barcode: "4006381333931",
    cartLine: "PKR 1200.00 × 1",
    received: "1300",
    itemCode: "CHARGER-USB",
    name: "USB Phone Charger",
  },
];

describe("selling offline", () => {
  const peers = tillPeers({ printer: true });

  it("prints three offline sales, sends each once and in order, and keeps their invoice numbers", async () => {
    const till = await peers.startTill();
    const { driver } = till;
    await screenshotOnFailure(driver, SCREENSHOTS, "failure", async () => {
      await sellThreeOffline(driver, till.configHome);
    });
  });

  async function sellThreeOffline(driver, configHome) {
    const { server, printer } = peers;
    await activateAndSignIn(driver, server);
    await server.control("drop", { method: "*" });
    await openTill(driver, "500");
    await usePrinter(driver, printer.port);

    for (const sale of SALES) {
      await sellOffline(driver, sale);
      const receipt = await within(printer.nextJob(), `no receipt for the ${sale.name}`);
      const text = receipt.toString("latin1");
      assert.match(text, new RegExp(sale.name));
      assert.match(text, /pending sync/);
    }
    // The opening and three sales wait for the server.
    await waitForText(driver, "button", "Syncing (4)");
    const offline = await server.requests();
    assert.equal(answered(offline, "complete_sale").length, 0);
    assert.equal(answered(offline, "open_shift").length, 0);

    const stored = await selectFromTillDatabase(
      configHome,
      "SELECT client_transaction_id, status FROM sales ORDER BY created_at ASC",
    );
    assert.deepEqual(
      stored.map((row) => row.status),
      ["pending", "pending", "pending"],
    );
    const ids = stored.map((row) => row.client_transaction_id);
    assert.equal(new Set(ids).size, 3);

    // The server is back: the till's own timer drains the outbox.
    await server.control("clear", {});
    const synced = await eventually(
      driver,
      async () => {
        const state = await server.state();
        return state.sales.filter((entry) => entry.cashier === CASHIER.id).length >= 3 ? state : null;
      },
      "the three sales did not reach the server",
    );
    const sales = synced.sales.filter((entry) => entry.cashier === CASHIER.id);
    const shift = synced.shifts.find((entry) => entry.cashier === CASHIER.id);
    // Once each, in the order they were made, each in the opened shift.
    assert.deepEqual(
      sales.map((entry) => [entry.client_transaction_id, entry.lines.map((line) => line.item_code)]),
      SALES.map((sale, index) => [ids[index], [sale.itemCode]]),
    );
    assert.ok(sales.every((entry) => entry.shift === shift.name));
    assert.deepEqual(
      sales.map((entry) => entry.payments),
      SALES.map((sale) => [{ mode_of_payment: "Cash", amount: Number(sale.received) }]),
    );
    const requests = await server.requests();
    const opening = answered(requests, "open_shift");
    const saleCalls = answered(requests, "complete_sale");
    assert.equal(opening.length, 1);
    assert.deepEqual(
      saleCalls.map((entry) => [entry.outcome, entry.body.client_transaction_id]),
      ids.map((id) => ["ok", id]),
    );
    assert.ok(opening[0].seq < saleCalls[0].seq, "a sale went before its shift's opening");

    // Each invoice number lands in its sale's stored snapshot.
    const invoices = sales.map((entry) => entry.sales_invoice);
    assert.equal(new Set(invoices).size, 3);
    const snapshots = await eventually(
      driver,
      async () => {
        const rows = await selectFromTillDatabase(
          configHome,
          "SELECT client_transaction_id, status, sales_invoice, receipt_snapshot FROM sales ORDER BY created_at ASC",
        );
        return rows.every((row) => row.status === "synced" && row.receipt_snapshot?.includes("invoiceNumber"))
          ? rows
          : null;
      },
      "the invoice numbers did not reach the stored snapshots",
    );
    assert.deepEqual(
      snapshots.map((row) => [
        row.client_transaction_id,
        row.sales_invoice,
        JSON.parse(row.receipt_snapshot).invoiceNumber,
      ]),
      ids.map((id, index) => [id, invoices[index], invoices[index]]),
    );

    // Closing the till; the closing reaches the server.
    await eventually(
      driver,
      async () =>
        (await driver.findElements(By.xpath('//button[starts-with(normalize-space(), "Syncing (")]'))).length === 0,
      "the sync button stayed after everything synced",
    );
    await click(driver, "button", "Close till");
    await waitForText(driver, "div", "Close the till");
    await (await fieldLabelled(driver, "Counted cash in drawer")).sendKeys("4353.5");
    await driver.findElement(By.xpath('//*[@data-slot="card"]//button[normalize-space()="Close till"]')).click();
    await waitForText(driver, "div", "Open the till");
    const closed = await eventually(
      driver,
      async () => {
        const entry = (await server.state()).shifts.find((candidate) => candidate.name === shift.name);
        return entry?.status === "Closed" ? entry : null;
      },
      "the closing did not reach the server",
    );
    assert.equal(closed.closing.counted_cash, 4353.5);
    assert.equal(answered(await server.requests(), "close_shift").length, 1);
    // The header learns of the closing from an effect of the till screen, one render later.
    await eventually(
      driver,
      async () => (await driver.findElements(byText("button", "Close till"))).length === 0,
      "the header still offers Close till after the till was closed",
    );
  }
});
